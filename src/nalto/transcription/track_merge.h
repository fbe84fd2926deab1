#pragma once
// The two tracks of a meeting, transcribed apart, joined into one list of turns in time order, and
// the turns the engine was unsure of dropped. Pure functions, safe on any thread.

#include "nalto/model/merged_segment.h"
#include "nalto/model/raw_segment.h"

#include <vector>

// Mic pieces and remote pieces sorted by start (mic first on equal starts, each track's order kept
// otherwise), their texts trimmed and blank pieces left out, each labelled with its own speaker or
// "Me" on the mic and "Them" on the remote track. A piece joins the last turn when that is of the
// same track and speaker and the piece starts at most `maxGap` seconds after it ends (the join rule
// of SpeakerRenames::merged). Runs are not kept.
std::vector<MergedSegment> mergeTracks(const std::vector<RawSegment>& mic, const std::vector<RawSegment>& remote,
                                       double maxGap);

// The turns without those whose confidence is below 0.2; turns without a confidence stay.
std::vector<MergedSegment> dropLowConfidence(const std::vector<MergedSegment>& turns);
