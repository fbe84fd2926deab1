#include "nalto/search/meeting_search.h"

namespace MeetingSearch {

bool Hit::hasCountsText() const
{
    std::int64_t total = 0;
    for (const auto* place : {transcript ? &transcript->count : nullptr, summary ? &summary->count : nullptr,
                              onScreen ? &onScreen->count : nullptr})
        if (place)
            total += *place;
    return total >= 2;
}

std::optional<QString> Hit::countsText() const
{
    QStringList parts;
    std::int64_t total = 0;
    const std::pair<std::optional<std::int64_t>, const char*> counts[] = {
        {transcript ? std::optional(transcript->count) : std::nullopt, "transcript"},
        {summary ? std::optional(summary->count) : std::nullopt, "summary"},
        {onScreen ? std::optional(onScreen->count) : std::nullopt, "On screen"},
    };
    for (const auto& [count, word] : counts) {
        if (!count)
            continue;
        total += *count;
        if (*count >= 1)
            parts << QStringLiteral("%1 in %2").arg(*count).arg(QString::fromLatin1(word));
    }
    if (total < 2)
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString searchText(const Details& details)
{
    QStringList lines{details.title};
    if (details.calendarEventTitle)
        lines << *details.calendarEventTitle;
    lines << details.people << details.fileNames;
    return SearchHighlight::fold(lines.join(u'\n'));
}

bool matches(const Details& details, QStringView query)
{
    const QString q = SearchHighlight::fold(query);
    return !q.isEmpty() && searchText(details).contains(q);
}

std::optional<std::pair<QString, QString>> matchedField(const std::vector<std::pair<QString, QStringList>>& fields,
                                                        QStringView query)
{
    const QString q = SearchHighlight::fold(query.trimmed());
    if (q.isEmpty())
        return std::nullopt;
    for (const auto& [label, values] : fields)
        for (const QString& value : values)
            if (SearchHighlight::fold(value).contains(q))
                return std::make_pair(label, value);
    return std::nullopt;
}

std::optional<std::int64_t> step(std::optional<std::int64_t> current, std::int64_t by, std::int64_t count)
{
    if (count <= 0)
        return std::nullopt;
    if (!current)
        return by < 0 ? count - 1 : 0;
    return ((*current + by) % count + count) % count;
}

FindRun findRun(const std::vector<std::pair<std::int64_t, QString>>& texts)
{
    FindRun run;
    QString joined;
    std::int64_t offset = 0;
    for (const auto& [index, text] : texts) {
        if (!joined.isEmpty())
            joined += u' ';
        joined += text;
        const std::int64_t n = SearchHighlight::characterCount(text);
        run.turns.push_back(index);
        run.spans.emplace_back(offset, n);
        offset += n + 1;
    }
    run.joined = SearchHighlight::FoldedText::of(std::move(joined));
    return run;
}

std::vector<FindMatch> find(const FindRuns& runs, QStringView query)
{
    std::vector<FindMatch> result;
    if (query.isEmpty())
        return result;
    for (const FindRun& run : runs) {
        const std::vector<qsizetype>& bounds = run.joined.textBounds;
        const auto characterAt = [&](qsizetype utf16) {
            return std::int64_t(std::lower_bound(bounds.begin(), bounds.end(), utf16) - bounds.begin());
        };
        for (const TextRange& range : SearchHighlight::ranges(query, run.joined)) {
            const std::int64_t s = characterAt(range.start);
            const std::int64_t e = characterAt(range.end);
            FindMatch match;
            for (std::size_t k = 0; k < run.turns.size(); ++k) {
                const auto [o, n] = run.spans[k];
                if (std::max(s, o) < std::min(e, o + n))
                    match.pieces.push_back({run.turns[k], std::max(s, o) - o, std::min(e, o + n) - o});
            }
            if (!match.pieces.empty())
                result.push_back(std::move(match));
        }
    }
    return result;
}

} // namespace MeetingSearch
