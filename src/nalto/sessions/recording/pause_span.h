#pragma once
// One pause of a recording as views show it: from `start` to `end`, in seconds after the meeting's
// start. The meeting stores its pauses as a flat list of offsets, a pause's start then its end.

#include <QList>

#include <optional>
#include <vector>

struct PauseSpan {
    double start = 0;
    double end = 0; // never before `start`

    friend bool operator==(const PauseSpan&, const PauseSpan&) = default;

    // The offsets taken in pairs, in their order. A last offset without its pair is a pause still
    // open: with the meeting's duration it runs to the end, without one (the meeting still records)
    // it is left out.
    static std::vector<PauseSpan> spans(const QList<double>& offsets, std::optional<double> duration);
};

size_t qHash(const PauseSpan& span, size_t seed = 0);
