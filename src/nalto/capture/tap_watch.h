#pragma once
// The three watches of the remote capture, as plain values whose rules are pure functions of the
// watch, the process list and the audible time, run on every health poll (every 2 s):
//   TapWatch        – the tap stopped delivering audio;
//   AppSwitchWatch  – the call moved to another meeting app;
//   ProcessSetWatch – the tapped app's set of process objects changed.

#include "nalto/capture/audio_process.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

struct TapWatch {
    double lastAudioAt = 0;
    std::optional<double> lastRebuildAt;
    int rebuilds = 0;
    bool operator==(const TapWatch&) const = default;

    // True when a tap that has not called for 4 s should be rebuilt now (at most every 10 s); the
    // decision is recorded in lastRebuildAt.
    bool shouldRebuild(double now);
};

struct AppSwitchWatch {
    MeetingApp app;
    double audibleAtSwitch = 0;
    std::optional<MeetingApp> candidate;
    int seen = 0;
    std::set<QString> neverHeard;
    bool operator==(const AppSwitchWatch&) const = default;

    // The target to follow when the call has moved to another meeting app, else none.
    std::optional<CaptureTarget> evaluate(const std::vector<AudioProcess>& processes, double audible);
};

struct ProcessSetWatch {
    std::set<uint32_t> tapped;
    std::optional<std::set<uint32_t>> candidate;
    int seen = 0;
    bool operator==(const ProcessSetWatch&) const = default;

    // The new set (ascending) once a changed, non-empty set was seen on two polls in a row.
    std::optional<std::vector<uint32_t>> evaluate(const std::vector<uint32_t>& processObjects);
};
