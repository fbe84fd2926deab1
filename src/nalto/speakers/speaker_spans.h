#pragma once
// The diarizer's turns made ready for many look-ups: labelling every word of a long meeting walks only
// the turns that can reach each word, with the same results as walking them all from the first. Pure
// and immutable once built; safe on any thread.

#include "nalto/model/raw_segment.h"
#include "nalto/model/speaker_turn.h"

#include <QString>

#include <optional>
#include <vector>

class SpeakerSpans {
public:
    // `spans` as the diarizer returns them, sorted by start. Spans that are not (or hold a NaN time)
    // are still answered correctly, only without the shortcut.
    explicit SpeakerSpans(std::vector<SpeakerTurn> spans);

    // SpeakerActivity::dominantLabel over these spans.
    std::optional<QString> dominantLabel(double start, double end, double slack) const;

    // Words are made of runs: a run opens a word when it is the first, begins with white space or
    // follows a run that ends with white space. Each word (start of its first run, latest end of its
    // runs) takes its dominant label with `slack`; a word without one takes the previous word's label,
    // else the next word's, else the segment's speaker. Where the label changes inside a sentence,
    // the change moves to the nearest sentence end (a word ending in ".", "?" or "!") whose next word
    // starts within `snapTolerance` of the change, the smaller index on equal distance. Each stretch
    // of one label becomes a piece through RawSegment::fromRuns; pieces without text are dropped.
    // None when fewer than two words, labels or pieces result, or when a word's first run has no
    // start or any run has no end.
    std::optional<std::vector<RawSegment>> splitBySpeaker(const RawSegment& segment, double slack,
                                                          double snapTolerance) const;

private:
    std::vector<SpeakerTurn> m_spans;
    std::vector<double> m_endsSoFar; // the greatest end among spans 0 … i
    bool m_ordered = false;          // starts ascending, no NaN anywhere

    std::optional<QString> walk(std::size_t from, double start, double end, double slack) const;
};
