#include "nalto/search/meeting_people.h"

#include "nalto/speakers/person_names.h"

#include <QRegularExpression>
#include <QSet>

namespace MeetingGroups {
namespace {

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimSpacesAndTabs(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

const QRegularExpression& genericLabel()
{
    static const QRegularExpression pattern(QStringLiteral("^Speaker \\d+$"));
    return pattern;
}

const QRegularExpression& voiceSuffix()
{
    static const QRegularExpression pattern(QStringLiteral("\\s*\\(voice \\d+\\)$"));
    return pattern;
}

// A chosen speaker name that names someone: its display form, or none.
std::optional<QString> realName(const QString& name)
{
    const QString trimmed = trimSpacesAndTabs(name);
    if (genericLabel().match(trimmed).hasMatch())
        return std::nullopt;
    QString shown = trimmed;
    shown.remove(voiceSuffix());
    if (shown.isEmpty())
        return std::nullopt;
    return shown;
}

QString firstWord(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i)
        if (name[i].isSpace())
            return name.left(i);
    return name;
}

} // namespace

QString withoutHonorifics(QStringView name)
{
    static const QSet<QString> honorifics{"mr", "mrs", "ms", "miss", "mx", "dr", "prof", "sir"};
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList words;
    for (QStringView w : name.split(blanks, Qt::SkipEmptyParts))
        words << w.toString();
    while (words.size() > 1) {
        QString first = words.front().toLower();
        while (first.startsWith(u'.'))
            first.remove(0, 1);
        while (first.endsWith(u'.'))
            first.chop(1);
        if (!honorifics.contains(first))
            break;
        words.removeFirst();
    }
    return words.join(u' ');
}

QStringList nameWords(QStringView name)
{
    return personNameKey(name).split(u' ', Qt::SkipEmptyParts);
}

QStringList people(const QStringList& attendees, const QStringList& participants,
                   const QMap<QString, QString>& speakerNames, const QStringList& userNames)
{
    QSet<QString> excluded;
    for (const QString& own : userNames + QStringList{QStringLiteral("Me")})
        if (const QString key = personNameKey(own); !key.isEmpty())
            excluded.insert(key);

    QSet<QString> namedLabels;
    QStringList namedSpeakers;
    for (auto it = speakerNames.cbegin(); it != speakerNames.cend(); ++it) // labels in ascending order
        if (const auto name = realName(it.value())) {
            namedLabels.insert(personNameKey(it.key()));
            namedSpeakers << *name;
        }

    QStringList candidates;
    for (const QString& participant : participants)
        if (!namedLabels.contains(personNameKey(participant)))
            candidates << canonicalName(participant, attendees);
    candidates << namedSpeakers;
    QStringList attendeeNames;
    for (const QString& attendee : attendees)
        attendeeNames << displayNameFromHandle(attendee);
    if (candidates.isEmpty())
        candidates = attendeeNames;
    for (QString& candidate : candidates)
        candidate = withoutHonorifics(candidate);

    QStringList fullNames;
    for (const QString& candidate : candidates)
        if (nameWords(candidate).size() > 1)
            fullNames << candidate;

    QStringList result;
    QSet<QString> seen;
    for (QString candidate : candidates) {
        const QStringList words = nameWords(candidate);
        if (words.size() == 1) {
            // A first name alone takes the full name of the one person it can stand for.
            QStringList collected;
            QSet<QString> keys;
            for (const QString& full : fullNames + attendeeNames)
                if (nameWords(full).contains(words.front())) {
                    collected << full;
                    keys.insert(personNameKey(full));
                }
            if (keys.size() == 1)
                candidate = collected.front();
        }
        const QString key = personNameKey(candidate);
        if (key.isEmpty() || excluded.contains(key) || seen.contains(key))
            continue;
        seen.insert(key);
        result << candidate;
    }
    return result;
}

std::optional<QString> peopleLine(const QStringList& attendees, const QStringList& participants,
                                  const QMap<QString, QString>& speakerNames, const QStringList& userNames,
                                  const QStringList& speakers)
{
    const QStringList names = people(attendees, participants, speakerNames, userNames);
    QSet<QString> distinct;
    bool generic = false;
    for (const QString& label : speakers) {
        const QString shown = speakerNames.value(label, label);
        distinct.insert(shown);
        generic = generic || genericLabel().match(trimSpacesAndTabs(shown)).hasMatch();
    }
    if (generic && distinct.size() > names.size())
        return distinct.size() == 1 ? QStringLiteral("with 1 person")
                                    : QStringLiteral("with %1 people").arg(distinct.size());
    switch (names.size()) {
    case 0: return std::nullopt;
    case 1: return QStringLiteral("with ") + names[0];
    case 2: {
        const QString a = firstWord(names[0]);
        const QString b = firstWord(names[1]);
        if (a.compare(b, Qt::CaseInsensitive) != 0)
            return QStringLiteral("with %1 and %2").arg(a, b);
        return QStringLiteral("with %1 and %2").arg(names[0], names[1]);
    }
    default: return QStringLiteral("with %1 people").arg(names.size());
    }
}

} // namespace MeetingGroups
