#pragma once
// What the user sees of stored turns after renaming speakers: the turns with the chosen names, and
// neighbouring turns of one speaker joined again (two labels given one name read as one person).

#include "nalto/model/merged_segment.h"

#include <algorithm>

#include <QMap>
#include <QString>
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

} // namespace SpeakerRenames
