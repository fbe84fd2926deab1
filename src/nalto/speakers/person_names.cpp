#include "nalto/speakers/person_names.h"

#include "nalto/speakers/zoom_tile_parser.h"
#include "platform/text/unicode_text.h"

#include <QSet>

#include <unicode/uchar.h>

namespace {

using platform::text::Blanks;
using platform::text::trimmedHorizontally;

bool isSeparator(QChar c)
{
    return c == u'.' || c == u'_' || c == u'-' || c == u'+';
}

} // namespace

QString nameKey(QStringView name)
{
    QString key = platform::text::foldedCaseAndMarks(ZoomTileParser::displayName(name));
    // Letters that folding leaves alone.
    static const std::pair<char16_t, const char16_t*> letters[] = {
        {u'ł', u"l"}, {u'ø', u"o"}, {u'đ', u"d"}, {u'ß', u"ss"}, {u'æ', u"ae"}, {u'œ', u"oe"}, {u'ı', u"i"},
    };
    for (const auto& [letter, base] : letters)
        key.replace(QChar(letter), QString::fromUtf16(base));
    return trimmedHorizontally(key, Blanks::spaceAndTab).toString();
}

QString personNameKey(QStringView name)
{
    QString cleaned = ZoomTileParser::displayName(name);
    const qsizetype at = cleaned.indexOf(QLatin1Char('@'));
    if (at >= 0)
        cleaned.truncate(at);
    for (QChar& c : cleaned)
        if (isSeparator(c))
            c = QLatin1Char(' ');
    const QString key = nameKey(cleaned);
    QStringList words;
    QString word;
    for (const QChar c : key) {
        if (c.isSpace() || u_isUWhiteSpace(c.unicode())) {
            if (!word.isEmpty())
                words << std::exchange(word, QString());
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words.join(QLatin1Char(' '));
}

QString displayNameFromHandle(QStringView name)
{
    const QString s = trimmedHorizontally(ZoomTileParser::displayName(name), Blanks::spaceAndTab).toString();
    const bool hasHandleMark = std::any_of(s.begin(), s.end(), [](QChar c) { return isSeparator(c) || c == u'@'; });
    if (s.contains(QLatin1Char(' ')) || s != s.toLower() || !hasHandleMark)
        return s;

    const QStringList local = s.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    const QString handle = local.isEmpty() ? s : local.first();
    QStringList parts;
    QString part;
    const auto close = [&] {
        if (std::any_of(part.begin(), part.end(), [](QChar c) { return c.isLetter(); }))
            parts << part.left(1).toUpper() + part.mid(1);
        part.clear();
    };
    for (const QChar c : handle) {
        if (isSeparator(c))
            close();
        else
            part += c;
    }
    close();
    return parts.isEmpty() ? s : parts.join(QLatin1Char(' '));
}

QString canonicalName(QStringView name, const QStringList& roster)
{
    const QString key = personNameKey(name);
    for (const QString& entry : roster)
        if (personNameKey(entry) == key)
            return displayNameFromHandle(entry);
    return displayNameFromHandle(name);
}

QStringList displayNames(const QStringList& first, const QStringList& second)
{
    QStringList candidates;
    for (const QString& name : first)
        candidates << displayNameFromHandle(name);
    for (const QString& name : second)
        candidates << canonicalName(name, first);

    QStringList out;
    QSet<QString> seen;
    for (const QString& name : candidates) {
        const QString key = personNameKey(name);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        out << name;
    }
    return out;
}
