#pragma once
// One change of who is speaking, read from the meeting window while recording, and the functions that
// label stretches of the remote track with the diarizer's turns after the call. Pure; safe on any thread.

#include "nalto/model/raw_segment.h"
#include "nalto/model/speaker_turn.h"

#include <QString>

#include <optional>
#include <vector>

struct SpeakerActivity {
    double at = 0;   // seconds since the recording started
    QString name;    // the participant's name as the window shows it
    bool speaking = false;

    friend bool operator==(const SpeakerActivity&, const SpeakerActivity&) = default;

    // The label of `spans` (diarizer turns sorted by start) that overlaps [start, end] most in total;
    // when none overlaps, the label of the nearest span at most `slack` seconds away (a span that only
    // touches the range is at distance 0; on equal distance the earlier span). None when no span is
    // near. Of labels with equal totals, the one that overlapped first.
    static std::optional<QString> dominantLabel(const std::vector<SpeakerTurn>& spans, double start, double end,
                                                double slack);

    // The segment cut where the dominant label of its words changes, each piece with its speaker set.
    // A change inside a sentence moves to the nearest sentence end at most `snapTolerance` seconds
    // from it. None (keep the segment whole) when fewer than two pieces result or a word's timing is
    // missing. See SpeakerSpans::splitBySpeaker.
    static std::optional<std::vector<RawSegment>> splitBySpeaker(const RawSegment& segment,
                                                                 const std::vector<SpeakerTurn>& spans,
                                                                 double slack, double snapTolerance);
};
