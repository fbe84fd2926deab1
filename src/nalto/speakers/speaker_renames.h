#pragma once
// What the user sees of stored turns after renaming speakers: the turns with the chosen names,
// neighbouring turns of one speaker joined again (two labels given one name read as one person), the
// list of remote speakers and the stretch of audio kept as each voice's sample (the speaker figures
// of the performance report are in speaker_statistics.h). Pure functions; safe on any thread.

#include "nalto/model/merged_segment.h"
#include "nalto/speakers/cluster_namer.h"

#include <algorithm>

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace SpeakerRenames {

using RenameMap = QMap<QString, QString>; // stored label -> the name the user gave it

// Every turn whose speaker is a key of the map gets that name; order, length and all other fields
// are kept, on both tracks.
std::vector<MergedSegment> apply(const RenameMap& renames, const std::vector<MergedSegment>& segments);

// Joins a turn into the last kept one when both have the same track and speaker and it starts at
// most `maxGap` seconds after that one ends (an overlap always qualifies). The kept turn keeps its
// start and repairs; its end is the later end, its text the two texts with one space, its
// confidence the word-count-weighted mean (or the one that is present).
std::vector<MergedSegment> merged(const std::vector<MergedSegment>& segments, double maxGap);
// Where merged() begins each of the turns it keeps: the position in `segments` of the first turn of
// each, in order. Only the turns' times, tracks and speakers decide it, never their texts.
std::vector<std::size_t> mergedStarts(const std::vector<MergedSegment>& segments, double maxGap);

// A turn's length: its end minus its start, or 0 when that is negative or not a finite number.
double turnLength(const MergedSegment& segment);

// One remote speaker as the user sees it.
struct Speaker {
    QStringList labels;  // the stored labels shown under this name, in order of first occurrence
    QString displayName; // the name the user gave them, or the label itself
    double talkTime = 0; // seconds: the summed length of the speaker's remote turns
    int turns = 0;

    friend bool operator==(const Speaker&, const Speaker&) = default;
};

// The remote track's speakers in order of first occurrence; labels given one name make one speaker.
std::vector<Speaker> speakers(const std::vector<MergedSegment>& segments, const RenameMap& renames);

using SampleRange = std::pair<double, double>; // start and end, seconds into the remote recording

// For every remote label, the first `maxLength` seconds of its longest turn (the earliest of equally
// long ones). A label whose turns all have length 0 gets none.
QMap<QString, SampleRange> sampleRanges(const std::vector<MergedSegment>& segments, double maxLength);

// The longest remote turn spoken under any of the labels (the earliest of equally long ones), or none
// when every such turn has length 0.
std::optional<MergedSegment> longestTurn(const QStringList& labels, const std::vector<MergedSegment>& segments);

// The union of the intervals: those of length 0 dropped, the rest sorted by start and joined where one
// starts at or before the end of the one before.
std::vector<ClusterNamer::Interval> unionOf(std::vector<ClusterNamer::Interval> intervals);

} // namespace SpeakerRenames
