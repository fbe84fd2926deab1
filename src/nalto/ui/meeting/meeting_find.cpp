#include "nalto/ui/meeting/meeting_find.h"

#include "nalto/onscreen/on_screen_text.h"
#include "nalto/speakers/speaker_renames.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"

#include <algorithm>

namespace nalto::ui {


namespace {

void readTurns(FindSource& source, const MeetingSession& meeting)
{
    const auto stored = meeting.sortedSegments();
    std::vector<MergedSegment> turns;
    turns.reserve(stored.size());
    for (const auto& turn : stored)
        turns.push_back({turn->start(), turn->end(), turn->speaker(), turn->text(), turn->track(), {}, {}});
    turns = SpeakerRenames::apply(source.speakerNames, turns);
    source.turns.reserve(turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const MergedSegment& turn = turns[i];
        source.turns.push_back({stored[i]->persistentId(), turn.start, turn.end,
                                turn.track == AudioTrack::Mic ? QString() : turn.speaker, turn.text, turn.track});
    }
    source.runs = std::make_shared<const MeetingSearch::FindRuns>(MeetingSearch::findRuns(source.turns));
}

} // namespace

FindSource findSource(const MeetingSession& meeting, const QString& userLabel, bool searchSummary,
                      bool searchOnScreen, const FindSource* before)
{
    FindSource source;
    source.turnsRevision = meeting.turnsRevision();
    source.speakerNames = meeting.speakerNames();
    if (before && before->runs && before->turnsRevision == source.turnsRevision
        && before->speakerNames == source.speakerNames) {
        source.turns = before->turns;
        source.runs = before->runs;
    } else {
        readTurns(source, meeting);
    }
    if (searchSummary)
        if (const auto summary = meeting.summaryWithNames(userLabel))
            source.summaryBlocks = SearchHighlight::summaryBlocks(*summary);
    if (searchOnScreen)
        if (const auto onScreen = meeting.onScreenWithNames(userLabel))
            for (const auto& line : OnScreenText::lines(*onScreen))
                source.onScreenLines << line.text;
    return source;
}

MeetingFind MeetingFind::of(const FindSource& source, QStringView query)
{
    MeetingFind find;
    if (query.isEmpty())
        return find;
    find.summary = SearchHighlight::matchBlocks(source.summaryBlocks, query);
    find.onScreen = SearchHighlight::matchBlocks(source.onScreenLines, query);
    find.matches = source.runs ? MeetingSearch::find(*source.runs, query) : MeetingSearch::find(source.turns, query);
    // Pieces count user-perceived characters; the highlights mark UTF-16 stretches of the turn's text.
    std::unordered_map<std::int64_t, std::vector<qsizetype>> boundaries;
    const auto utf16 = [&](std::int64_t turn, std::int64_t character) {
        auto it = boundaries.find(turn);
        if (it == boundaries.end())
            it = boundaries.emplace(turn, SearchHighlight::characterBoundaries(source.turns[std::size_t(turn)].text))
                     .first;
        const auto& bounds = it->second;
        return bounds[std::size_t(std::clamp<std::int64_t>(character, 0, std::int64_t(bounds.size()) - 1))];
    };
    for (std::size_t m = 0; m < find.matches.size(); ++m) {
        const auto& pieces = find.matches[m].pieces;
        for (const auto& piece : pieces) {
            const FindTurn& turn = source.turns[std::size_t(piece.segment)];
            find.highlights[turn.record].push_back(
                {{utf16(piece.segment, piece.start), utf16(piece.segment, piece.end)}, std::int64_t(m)});
        }
        find.targets.push_back(source.turns[std::size_t(pieces.front().segment)].record);
    }
    return find;
}

std::optional<std::int64_t> MeetingFind::transcriptMatch(std::optional<std::int64_t> k) const
{
    const auto before = std::int64_t(summary.size() + onScreen.size());
    if (!k || *k < before)
        return std::nullopt;
    return *k - before;
}

std::optional<SearchHighlight::Spot> currentSpot(std::optional<std::int64_t> current, FindArea area,
                                                 const std::vector<std::int64_t>& summary,
                                                 const std::vector<std::int64_t>& onScreen)
{
    if (!current)
        return std::nullopt;
    const std::vector<std::int64_t>& list = area == FindArea::summary ? summary : onScreen;
    const std::int64_t k = area == FindArea::summary ? *current : *current - std::int64_t(summary.size());
    if (k < 0 || k >= std::int64_t(list.size()))
        return std::nullopt;
    return SearchHighlight::spot(list, std::size_t(k));
}

namespace {

// The position of the occurrence-th entry of `block` in the list, from its first entry on (so past
// the block's own entries when it has fewer now); 0 when the block no longer occurs.
std::int64_t positionOf(const std::vector<std::int64_t>& list, const SearchHighlight::Spot& spot)
{
    const auto first = std::find(list.begin(), list.end(), spot.block);
    if (first == list.end())
        return 0;
    return std::int64_t(first - list.begin()) + spot.occurrence;
}

} // namespace

std::optional<std::int64_t> movedMatch(const MeetingFind& before, std::optional<std::int64_t> current,
                                       const MeetingFind& after)
{
    if (!current || after.count() == 0)
        return std::nullopt;
    const auto summaryAfter = std::int64_t(after.summary.size());
    const auto onScreenAfter = std::int64_t(after.onScreen.size());
    std::int64_t target = 0;
    if (const auto spot = currentSpot(current, FindArea::summary, before.summary, before.onScreen))
        target = positionOf(after.summary, *spot);
    else if (const auto line = currentSpot(current, FindArea::onScreen, before.summary, before.onScreen))
        target = summaryAfter + positionOf(after.onScreen, *line);
    else
        target = summaryAfter + onScreenAfter + *before.transcriptMatch(current);
    return std::min(target, after.count() - 1);
}

QString findCountText(std::int64_t count, std::optional<std::int64_t> current, const QString& query)
{
    if (count == 0)
        return QStringLiteral("No matches in this meeting");
    const QString quoted = QStringLiteral("\u201C") + query + QStringLiteral("\u201D");
    if (current)
        return QStringLiteral("%1 of %2 for %3").arg(QString::number(*current + 1), QString::number(count), quoted);
    if (count == 1)
        return QStringLiteral("1 match for %1").arg(quoted);
    return QStringLiteral("%1 matches for %2").arg(QString::number(count), quoted);
}

} // namespace nalto::ui
