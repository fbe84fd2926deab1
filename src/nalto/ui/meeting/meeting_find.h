#pragma once
// Find within one meeting: the matches of the dashboard's settled search in the summary's blocks, the
// On screen lines and the transcript, numbered in the order the page shows them (summary, On screen,
// transcript). A plain value computed from plain copies of what the page shows, so it needs no store
// and no widgets; the page keeps it with its current match. Pure functions, safe on any thread.

#include "nalto/model/audio_track.h"
#include "nalto/search/meeting_search.h"
#include "nalto/search/search_highlight.h"
#include "platform/objectstore/record.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class MeetingSession;

namespace nalto::ui {

// A turn as find reads it: its record, times, the speaker as the page names it (the renamed name or
// the label for a remote turn, empty for the microphone) and its text.
struct FindTurn {
    objectstore::PersistentId record;
    double start = 0;
    double end = 0;
    QString speaker;
    QString text;
    AudioTrack track = AudioTrack::Remote;
    bool operator==(const FindTurn&) const = default;
};

// What find searches: each list is empty when that part of the meeting is not searched (no summary
// card, a summary or On screen text that is missing, failed, queued or being written).
struct FindSource {
    std::vector<FindTurn> turns;   // in the transcript's order
    QStringList summaryBlocks;     // SearchHighlight::summaryBlocks of the summary with names
    QStringList onScreenLines;     // the `text` of each On screen line (no bullets, times or marks)
    // The turns' runs joined and folded, made with `turns` (none: find makes them for its query), and
    // what the turns were read from.
    std::shared_ptr<const MeetingSearch::FindRuns> runs;
    objectstore::ListRevision turnsRevision;
    QMap<QString, QString> speakerNames;

    // The same texts (the runs and what they were read from aside).
    bool operator==(const FindSource& other) const
    {
        return turns == other.turns && summaryBlocks == other.summaryBlocks && onScreenLines == other.onScreenLines;
    }
};

// The copies find reads of a stored meeting: its turns with the names chosen for their speakers, and
// the summary and On screen texts with names for the speaker tokens (`userLabel` for "@ME") when
// `searchSummary` / `searchOnScreen` allow them. The turns and their runs are taken from `before` while
// the meeting's turns and speakers' names are those it was read from, so a keystroke or a rename
// reads and folds no turn again.
FindSource findSource(const MeetingSession& meeting, const QString& userLabel, bool searchSummary,
                      bool searchOnScreen, const FindSource* before = nullptr);

// A marked stretch of a turn: UTF-16 offsets in its text, and the number of its transcript match.
struct TranscriptHighlight {
    TextRange range;
    std::int64_t match = 0;
    bool operator==(const TranscriptHighlight&) const = default;
};

struct PersistentIdHash {
    std::size_t operator()(const objectstore::PersistentId& id) const
    {
        return std::hash<qint64>()(id.row) ^ (std::hash<int>()(id.entity) << 1);
    }
};
using TranscriptHighlights =
    std::unordered_map<objectstore::PersistentId, std::vector<TranscriptHighlight>, PersistentIdHash>;

// Which list of the page a spot lies in.
enum class FindArea { summary, onScreen };

struct MeetingFind {
    std::vector<std::int64_t> summary;  // one summary block index per summary match, in order
    std::vector<std::int64_t> onScreen; // one On screen line index per On screen match, in order
    std::vector<MeetingSearch::FindMatch> matches; // the transcript's, in order
    std::vector<objectstore::PersistentId> targets;        // per transcript match, the turn of its first piece
    TranscriptHighlights highlights;                       // per turn with a piece of a match

    // The matches of the query; the empty value for an empty query. The query is used as given.
    static MeetingFind of(const FindSource& source, QStringView query);

    std::int64_t count() const { return std::int64_t(summary.size() + onScreen.size() + matches.size()); }
    bool isEmpty() const { return count() == 0; }
    // The transcript match that match k is, none when k is in the summary or On screen part.
    std::optional<std::int64_t> transcriptMatch(std::optional<std::int64_t> k) const;
    bool operator==(const MeetingFind&) const = default;
};

// The current match's spot in one list: none without a current match or when it lies in another part;
// for the On screen list the index is first reduced by the number of summary entries.
std::optional<SearchHighlight::Spot> currentSpot(std::optional<std::int64_t> current, FindArea area,
                                                         const std::vector<std::int64_t>& summary,
                                                         const std::vector<std::int64_t>& onScreen);

// Where the current match goes when the result is computed again: none stays none, and so does
// anything in an empty result; a summary or On screen match goes to the same occurrence of its block
// (to the start of the part when the block has no match any more), a transcript match keeps its index
// within the transcript; clamped to the last match.
std::optional<std::int64_t> movedMatch(const MeetingFind& before, std::optional<std::int64_t> current,
                                       const MeetingFind& after);

// The find bar's line: "No matches in this meeting", "1 match for “q”", "3 matches for “q”" or
// "2 of 3 for “q”".
QString findCountText(std::int64_t count, std::optional<std::int64_t> current, const QString& query);

} // namespace nalto::ui
