#pragma once
// Where a search query occurs in one meeting, for its row in the dashboard list while the user
// searches: the first matching turn with a snippet and the number of matching turns, and the same
// for the blocks of its summary and of its On screen notes. Apart from the rest of the meeting search
// because the snippets are cut the way the store hands transcripts out.
//
// Turn is any value with start (seconds), speaker and text, such as MergedSegment; the caller passes
// the turns in order with the chosen speaker names already applied.

#include "nalto/search/meeting_search.h"
#include "nalto/search/transcript_snippet.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace MeetingSearch {

// The length of the snippets shown in the meeting list, in characters.
inline constexpr int listSnippetLength = 90;

// The blocks a summary is searched in: each section's paragraphs, then its bullets.
QStringList summaryBlocks(QStringView markdown);
// The blocks On screen notes are searched in: their lines, a warning with "⚠ " before it.
QStringList onScreenBlocks(QStringView text);
// The snippet of the first block with a match and the number of blocks with one; none without.
std::optional<SummaryHit> blocksHit(const QStringList& blocks, QStringView query);

template <typename Turn>
std::optional<TranscriptHit> transcriptHit(const std::vector<Turn>& turns, QStringView query)
{
    const QString folded = SearchHighlight::fold(query);
    if (folded.isEmpty())
        return std::nullopt;
    const Turn* first = nullptr;
    std::int64_t count = 0;
    for (const Turn& turn : turns) {
        if (!SearchHighlight::containsFolded(turn.text, folded))
            continue;
        if (!first)
            first = &turn;
        ++count;
    }
    if (!first)
        return std::nullopt;
    auto snippet = TranscriptPager::snippet(first->text, query, listSnippetLength);
    if (!snippet)
        return std::nullopt;
    return TranscriptHit{first->speaker, first->start, std::move(*snippet), count};
}

// Where the query occurs in a meeting; none when it occurs nowhere.
template <typename Turn>
std::optional<Hit> search(const std::vector<Turn>& turns, const std::optional<QString>& summary,
                          const std::optional<QString>& onScreen, QStringView query)
{
    Hit hit;
    hit.transcript = transcriptHit(turns, query);
    if (summary)
        hit.summary = blocksHit(summaryBlocks(*summary), query);
    if (onScreen)
        hit.onScreen = blocksHit(onScreenBlocks(*onScreen), query);
    if (!hit.transcript && !hit.summary && !hit.onScreen)
        return std::nullopt;
    return hit;
}

} // namespace MeetingSearch
