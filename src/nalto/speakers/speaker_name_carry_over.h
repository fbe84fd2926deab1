#pragma once
// When a finished meeting is transcribed again, speaker detection hands out new labels for the other
// side's voices. The names the user gave the old labels move to the new label whose speech lies, for
// the most part, where the named old speech lay. Only turns of the remote track take part: the mic
// track is the user, on both sides.

#include "nalto/model/merged_segment.h"
#include "nalto/speakers/speaker_renames.h"

#include <QString>
#include <QStringList>
#include <vector>

struct SpeakerNameCarryOver {
    SpeakerRenames::RenameMap carried; // new label -> name; a name may go to several labels
    QStringList notCarried;            // the names no new label received: distinct, in text order
};

// The share of a new label's speaking time that must lie in one name's old speech; what reprocessing
// passes.
inline constexpr double speakerNameCarryOverThreshold = 0.5;

// A new label gets the name it overlaps most, when that overlap is at least `threshold` of the label's
// speaking time. Of names with equal overlap the first in text order (UTF-16 code units) wins, so
// reprocessing the same turns always names them alike. Turns ending before they start count as no
// speech.
SpeakerNameCarryOver carryOverSpeakerNames(const std::vector<MergedSegment>& oldTurns,
                                           const SpeakerRenames::RenameMap& names,
                                           const std::vector<MergedSegment>& newTurns, double threshold);
