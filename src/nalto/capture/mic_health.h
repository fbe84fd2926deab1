#pragma once
// The accounting of one captured track over a recording, all in host seconds: how much timeline
// was delivered, how much of it carried signal or was audible, and how much is missing. The
// microphone recorder keeps one for `mic` (gap filling, the stall check, the microphone warning),
// the remote capture one for `remote`. A plain value; its owner guards it.

#include <QString>

#include <optional>

struct MicHealth {
    double startedAt = 0;
    double written = 0;
    double signal = 0;
    double audible = 0;
    double missing = 0;
    std::optional<double> lastSignalAt;
    std::optional<double> lastRestartAt;
    int restarts = 0;

    static MicHealth startingAt(double now) { return MicHealth{now, 0, 0, 0, 0, {}, {}, 0}; }

    // Accounts one buffer that starts at `at`, lasts `duration` and has the given peak level;
    // returns the seconds of silence to insert before it (0 when it is not more than half a second
    // late).
    double record(double at, double duration, float peak);

    // The microphone warning at host time `now`, or none.
    std::optional<QString> warning(double now) const;

    bool operator==(const MicHealth&) const = default;
};
