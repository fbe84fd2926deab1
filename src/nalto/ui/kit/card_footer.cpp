#include "nalto/ui/kit/card_footer.h"

#include "brisko/core/text_sanitizer.h"
#include "nalto/model/time_format.h"
#include "nalto/search/meeting_date_filter.h"
#include "nalto/store/meeting_session.h"
#include "platform/text/unicode_text.h"

#include <QStringList>

#include <algorithm>
#include <memory>


namespace nalto::ui::CardFooter {

namespace {

constexpr qsizetype clientLabelLength = 40;

bool byAssistant(const Change& change)
{
    return change.author.kind == RevisionAuthor::Kind::assistant;
}

} // namespace

std::vector<Change> changes(TranscriptRevision::Kind field, const MeetingSession& meeting)
{
    std::vector<Change> result;
    for (const auto& revision : meeting.revisions()) {
        if (revision->field() != field)
            continue;
        result.push_back(Change{revision->at(), revision->author()});
    }
    return result;
}

QString clientLabel(const std::optional<QString>& clientName)
{
    const QString name = clientName.value_or(QString()).trimmed();
    if (name.isEmpty())
        return QStringLiteral("an AI app");
    return brisko::firstCharacters(name, clientLabelLength);
}

QString formatDate(const QDateTime& moment, const icu::Locale& locale)
{
    return formatAbbreviatedDateTime(moment, locale);
}

QString line(const std::optional<QDateTime>& created, const QString& verb, const std::optional<QDateTime>& edited,
             const std::vector<Change>& changes, const icu::Locale& locale)
{
    const auto formatted = [&](const QDateTime& at) { return formatDate(at, locale); };
    if (!edited)
        return created ? verb + QStringLiteral(" at ") + formatted(*created) : QString();

    std::vector<Change> later;
    std::copy_if(changes.begin(), changes.end(), std::back_inserter(later),
                 [&](const Change& change) { return !created || change.at > *created; });
    std::stable_sort(later.begin(), later.end(), [](const Change& a, const Change& b) { return a.at < b.at; });

    QStringList parts;
    const auto lastAI = std::find_if(later.rbegin(), later.rend(), byAssistant);
    if (lastAI != later.rend()) {
        parts << QStringLiteral("Written by ") + clientLabel(lastAI->author.client) + QStringLiteral(" at ")
                     + formatted(lastAI->at);
        const bool userEditedAfter = std::any_of(later.begin(), later.end(), [&](const Change& change) {
            return change.author.kind == RevisionAuthor::Kind::user && change.at > lastAI->at;
        });
        if (userEditedAfter)
            parts << QStringLiteral("Edited at ") + formatted(*edited);
        return parts.join(QStringLiteral(" · "));
    }
    if (created)
        parts << verb + QStringLiteral(" at ") + formatted(*created);
    parts << QStringLiteral("Edited at ") + formatted(*edited);
    return parts.join(QStringLiteral(" · "));
}

} // namespace nalto::ui::CardFooter
