// search_meetings: the argument reader, the choice of found meetings, the search over the snapshots'
// own texts and the object of a found meeting, shared by the index's answers.
#include "nalto/mcp/meeting_queries.h"

#include "base/uuid_text.h"
#include "brisko/core/text_sanitizer.h"
#include "nalto/onscreen/on_screen_text.h"
#include "nalto/search/search_highlight.h"
#include "nalto/search/transcript_snippet.h"
#include "nalto/summaries/summary_text.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

namespace {

using ToolError = MeetingQueries::ToolError;

const QString meToken = QStringLiteral("@ME");

bool inside(const MeetingQueries::DateRange& range, const QDateTime& start)
{
    return !(range.since && start < *range.since) && !(range.until && start > *range.until);
}

std::optional<QString> excerpt(QStringView text, const QString& query)
{
    return TranscriptPager::snippet(text, query, MeetingQueries::excerptLength);
}

// An index row's text: its excerpt, else the row itself cut to the excerpt's length.
QString indexedText(const QString& text, const QString& query)
{
    if (auto window = excerpt(text, query))
        return *window;
    if (brisko::characterCount(text) <= MeetingQueries::excerptLength)
        return text;
    // The first characters, never splitting one.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < MeetingQueries::excerptLength && end >= 0; ++i)
        end = characters.toNextBoundary();
    return text.left(end) + QStringLiteral("…");
}

QJsonValue tenth(const std::optional<double>& seconds)
{
    return seconds ? QJsonValue(roundedTo(*seconds, 1)) : QJsonValue(QJsonValue::Null);
}

QJsonArray attachmentMatches(const MeetingSnapshot& meeting, const QString& foldedQuery)
{
    using SearchHighlight::fold;
    QJsonArray out;
    if (foldedQuery.isEmpty())
        return out;
    for (const MeetingSnapshot::Attachment& a : meeting.attachments)
        if (fold(a.name).contains(foldedQuery))
            out.append(QJsonObject{{"attachmentId", brisko::uuidText(a.id)}, {"name", a.name}});
    return out;
}

QJsonObject foundObject(const MeetingQueries& queries, const MeetingSnapshot& meeting, const QString& query)
{
    QJsonObject object{{"id", brisko::uuidText(meeting.id)}, {"title", meeting.title},
                       {"start", queries.timestamp(meeting.startedAt)}};
    const QJsonArray files = attachmentMatches(meeting, SearchHighlight::fold(query));
    if (!files.isEmpty())
        object.insert(QLatin1String("attachmentMatches"), files);
    return object;
}

} // namespace

MeetingQueries::Outcome<MeetingQueries::Search> MeetingQueries::search(const QJsonObject& arguments)
{
    const auto range = dateRange(arguments);
    const auto text = query(arguments, true);
    const QJsonValue limitValue = arguments.value(QLatin1String("limit"));
    const std::optional<int64_t> limit = isAbsent(limitValue) ? 20 : integerArgument(limitValue, 1, 50);
    if (const auto* failure = std::get_if<ToolError>(&range))
        return *failure;
    if (const auto* failure = std::get_if<ToolError>(&text))
        return *failure;
    if (!limit)
        return ToolError{QStringLiteral("`limit` must be an integer from 1 to 50.")};
    return Search{std::get<DateRange>(range), *std::get<std::optional<QString>>(text), *limit};
}

MeetingQueries::SearchPage MeetingQueries::searchPage(const Search& search, const QSet<QUuid>& including) const
{
    SearchPage page;
    for (const MeetingSnapshot& m : meetings) {
        if (!inside(search.range, m.startedAt))
            continue;
        if (!including.contains(m.id) && !matches(m, search.query))
            continue;
        if (page.total++ < search.limit)
            page.meetings.append(m);
    }
    return page;
}

MeetingQueries::Outcome<QJsonObject> MeetingQueries::searchMeetings(const QJsonObject& arguments) const
{
    using SearchHighlight::fold;
    const auto parsed = search(arguments);
    if (const auto* failure = std::get_if<ToolError>(&parsed))
        return *failure;
    const Search& s = std::get<Search>(parsed);
    const QString label = userLabel(userName);
    const QString folded = fold(s.query);

    int64_t total = 0;
    QJsonArray found;
    for (const MeetingSnapshot& m : meetings) {
        if (!inside(s.range, m.startedAt))
            continue;
        QJsonArray turns;
        int turnHits = 0;
        for (const MergedSegment& turn : m.markdownSegments(userName)) {
            if (folded.isEmpty() || !fold(turn.text).contains(folded))
                continue;
            if (turnHits++ >= excerptsPerKind)
                break;
            if (const auto window = excerpt(turn.text, s.query))
                turns.append(QJsonObject{{"at", roundedTo(turn.start, 1)}, {"speaker", turn.speaker}, {"text", *window}});
        }
        QStringList summary;
        if (m.summary) {
            const QString text = QString(m.summary->text).replace(meToken, label);
            for (const SummaryText::Section& section : SummaryText::sections(text))
                for (const QStringList* lines : {&section.paragraphs, &section.bullets})
                    for (const QString& line : *lines)
                        if (const auto window = excerpt(line, s.query))
                            summary.append(*window);
        }
        QJsonArray screens;
        if (searchesOnScreen && m.onScreen) {
            const QString text = QString(m.onScreen->text).replace(meToken, label);
            for (const OnScreenText::Line& line : OnScreenText::lines(text)) {
                const QString searched = line.isWarning ? QStringLiteral("⚠ ") + line.text : line.text;
                if (const auto window = excerpt(searched, s.query))
                    screens.append(QJsonObject{{"at", tenth(line.offset)}, {"text", *window}});
            }
        }
        if (turnHits == 0 && summary.isEmpty() && screens.isEmpty() && !matches(m, s.query))
            continue;
        if (total++ >= s.limit)
            continue;
        QJsonObject object = foundObject(*this, m, s.query);
        object.insert(QLatin1String("snippets"), turns);
        object.insert(QLatin1String("summarySnippets"), QJsonArray::fromStringList(summary.mid(0, excerptsPerKind)));
        if (searchesOnScreen) {
            while (screens.size() > excerptsPerKind)
                screens.removeLast();
            object.insert(QLatin1String("onScreenSnippets"), screens);
        }
        found.append(object);
    }
    return QJsonObject{{"total", qint64(total)}, {"matches", found}};
}

QJsonObject MeetingQueries::searchResult(const MeetingSnapshot& meeting, const Search& search,
                                         const IndexMatches& matches, const QString& label) const
{
    QJsonObject object = foundObject(*this, meeting, search.query);
    QJsonArray turns, summary, screens;
    if (const auto match = matches.constFind(meeting.id); match != matches.cend()) {
        for (const SearchIndex::Entry& e : match->turns) {
            const QString speaker = e.track == AudioTrack::Mic ? label : e.speaker.value_or(QString());
            turns.append(QJsonObject{{"at", roundedTo(e.start.value_or(0), 1)},
                                     {"speaker", speaker},
                                     {"text", indexedText(e.text, search.query)}});
        }
        for (const SearchIndex::Entry& e : match->summary)
            summary.append(indexedText(QString(e.text).replace(meToken, label), search.query));
        for (const SearchIndex::Entry& e : match->screens)
            screens.append(QJsonObject{{"at", tenth(e.start)},
                                       {"text", indexedText(QString(e.text).replace(meToken, label), search.query)}});
    }
    object.insert(QLatin1String("snippets"), turns);
    object.insert(QLatin1String("summarySnippets"), summary);
    if (searchesOnScreen)
        object.insert(QLatin1String("onScreenSnippets"), screens);
    return object;
}
