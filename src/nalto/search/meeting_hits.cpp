#include "nalto/search/meeting_hits.h"

#include "nalto/onscreen/on_screen_text.h"
#include "nalto/summaries/summary_text.h"

namespace MeetingSearch {

QStringList summaryBlocks(QStringView markdown)
{
    QStringList blocks;
    for (const auto& section : SummaryText::sections(markdown))
        blocks << section.paragraphs << section.bullets;
    return blocks;
}

QStringList onScreenBlocks(QStringView text)
{
    QStringList blocks;
    for (const OnScreenText::Line& line : OnScreenText::lines(text))
        blocks << (line.isWarning ? QStringLiteral("\u26A0 ") + line.text : line.text);
    return blocks;
}

std::optional<SummaryHit> blocksHit(const QStringList& blocks, QStringView query)
{
    std::optional<SummaryHit> hit;
    for (const QString& block : blocks) {
        auto snippet = TranscriptPager::snippet(block, query, listSnippetLength);
        if (!snippet)
            continue;
        if (!hit)
            hit = SummaryHit{std::move(*snippet), 0};
        ++hit->count;
    }
    return hit;
}

} // namespace MeetingSearch
