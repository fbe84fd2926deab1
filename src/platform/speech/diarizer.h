#pragma once
// Offline speaker diarization of a whole recording: who speaks when, each voice with a number that
// stays the same through the recording. The segmentation network runs over windows that overlap
// (one every settings::stepSamples); each window's voices are embedded over the frames where they
// speak alone; the embeddings are clustered into voices; each window's local speakers take their
// voice's number; and the windows' frames are put back together on one timeline, keeping in each
// frame as many voices as the windows heard there. CPU only; pure apart from the threads it uses.

#include "base/result.h"
#include "platform/speech/diarization_models.h"
#include "platform/speech/speech_engine.h"

#include <span>
#include <stop_token>
#include <vector>

namespace platform::speech::diarization {

struct SpeakerSegment {
    double start = 0; // seconds from the first sample
    double end = 0;
    int speaker = 0; // 0, 1, … per voice

    friend bool operator==(const SpeakerSegment&, const SpeakerSegment&) = default;
};

// The segments of every voice in 16 kHz mono samples, ordered by start (then by voice). No audio
// gives no segments. A stop ends the call with an error of kind cancelled.
NALTO_SPEECH_API brisko::Result<std::vector<SpeakerSegment>, Error>
diarize(const SegmentationModel& segmentation, const EmbeddingModel& embedding, std::span<const float> samples16kMono,
        int threads, std::stop_token stop = {});

} // namespace platform::speech::diarization
