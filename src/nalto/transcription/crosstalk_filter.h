#pragma once
// When the user hears the call through loudspeakers, the microphone picks up the other side too, and
// the mic track repeats what the remote track already holds. Those echoes are quiet in the mic
// recording next to the user's own speech and fall where the remote side was speaking: the filter
// drops the mic segments that are both. The remote segments are never changed. Pure, safe on any
// thread; only apply() reads a file.

#include "nalto/model/raw_segment.h"

#include <QString>

#include <vector>

class SoundFile;

namespace CrosstalkFilter {

// A mic segment with its level in the mic recording and the share of it covered by remote speech.
struct Measured {
    RawSegment segment;
    float rms = 0;            // root mean square of its samples, full scale 1.0
    double remoteOverlap = 0; // 0 to 1

    friend bool operator==(const Measured&, const Measured&) = default;
};

// The mic segments that survive, in their order. With no mic or no remote segments, or a recording
// that cannot be opened, the mic segments come back unchanged. Logs how many it dropped, when any.
std::vector<RawSegment> apply(const std::vector<RawSegment>& mic, const std::vector<RawSegment>& remote,
                              const QString& micAudio);

// The level of the file from `start` to `end` seconds at its own rate: the root mean square of every
// sample of every channel. 0 when the span holds no frames of the file or cannot be read.
float rms(SoundFile& file, double start, double end);

// The share of the segment covered by the remote segments (overlapping remote segments each count in
// full), at most 1; 0 for a segment without duration.
double remoteOverlap(const RawSegment& segment, const std::vector<RawSegment>& remote);

// The decision over measured segments: with 3 or more, the reference is the 90th percentile (lower
// neighbour) of the levels of the segments mostly free of remote speech (overlap below 0.25; all
// segments when none is), and a segment is dropped when its level is below 0.3 × the reference and
// remote speech covers at least 0.6 of it.
std::vector<RawSegment> filter(const std::vector<Measured>& measured);

} // namespace CrosstalkFilter
