#pragma once
// A turn as a plain value: what the transcription pipeline produces after joining the two tracks,
// and what several views read stored turns back as. Header-only, so the subsystems that work on
// turns (speakers, summaries, search, the store) share it without linking each other.

#include "nalto/model/audio_track.h"
#include "nalto/dictionary/glossary_matcher.h"

#include <QString>
#include <optional>
#include <vector>

// Compared field by field: a NaN equals nothing; an absent confidence equals only an absent one.
struct MergedSegment {
    double start = 0;
    double end = 0;
    QString speaker;
    QString text;
    AudioTrack track = AudioTrack::Remote;
    std::optional<double> confidence;
    std::vector<GlossaryMatcher::Repair> repairs;

    friend bool operator==(const MergedSegment&, const MergedSegment&) = default;
};
