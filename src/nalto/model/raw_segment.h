#pragma once
// What a transcriber returns for one track, before the tracks are merged: timed pieces of text, each
// with the recognised runs it was built from. Pure values and functions, safe on any thread.

#include <QString>

#include <optional>
#include <vector>

// One run of recognised text (a word or a group of words) as the recogniser delivers it: its text
// exactly as recognised, including the blanks that separate it from its neighbours (runs are joined
// without separators), and its place on the recogniser's audio timeline in seconds when it has one.
struct TimedRun {
    std::optional<double> start;
    std::optional<double> end;
    QString text;
    std::optional<double> confidence; // 0 to 1

    // Start and end both present and finite.
    bool hasUsableTiming() const;

    friend bool operator==(const TimedRun&, const TimedRun&) = default;
};

struct RawSegment {
    double start = 0; // seconds from the start of the file, which is the start of the recording
    double end = 0;
    QString text;
    std::optional<QString> speaker;   // set by diarization or a speaker split
    std::optional<double> confidence; // 0 to 1; none when the engine gave none
    // The runs the piece was built from; empty when one of them had no usable time.
    std::vector<TimedRun> runs;

    // All six fields: numbers as numbers (a NaN equals nothing), an absent value equals only an absent one.
    friend bool operator==(const RawSegment&, const RawSegment&) = default;

    // Cuts runs into segments wherever the silence between a run and the segment so far is longer than
    // `gap` seconds (exactly `gap` does not cut). A segment starts at its first timed run and its end
    // only grows; a run without usable timing joins the segment under way, or starts one spanning
    // `start` to `end`, and leaves that segment without runs. Texts are joined as they come and
    // trimmed; a segment with no text is dropped. Every segment's confidence is weightedConfidence()
    // of its runs.
    static std::vector<RawSegment> splitAtPauses(const std::vector<TimedRun>& runs, double start, double end,
                                                 double gap);

    // The runs as one segment, all of them kept: the earliest start and the latest end among the runs
    // that have them (never an end before the start), the joined text trimmed. None when the text is
    // blank, or no run has a start or none has an end. Times are taken as they are, finite or not.
    static std::optional<RawSegment> fromRuns(const std::vector<TimedRun>& runs);

    // The confidence of the runs weighted by their words; runs without a confidence or without words
    // count for nothing, and none is left when no run counts.
    static std::optional<double> weightedConfidence(const std::vector<TimedRun>& runs);
};
