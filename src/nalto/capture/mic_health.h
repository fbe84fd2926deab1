#pragma once
// The accounting of one captured track over a recording, all in host seconds: how much timeline
// was delivered, how much of it carried signal or was audible, and how much is missing. The
// microphone recorder keeps one for `mic` (gap filling, the stall check, the microphone warning),
// the remote capture one for `remote`. A plain value; its owner guards it, or keeps it in a
// HealthMeter when a capture callback records into it.

#include <QString>

#include <atomic>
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

// The accounting part of a MicHealth (everything but the restarts) shared between one capture
// callback, the only thread that records into it, and readers on any thread. Recording never waits
// and never allocates; a reader that meets a record half done reads again.
class HealthMeter {
public:
    // Starts the accounting afresh; before any callback records.
    void start(double now);
    // MicHealth::record on the shared value; from the recording thread only.
    double record(double at, double duration, float peak);
    // The accounting as last recorded (restart fields empty), none before start.
    std::optional<MicHealth> read() const;

private:
    void store(const MicHealth& health);
    MicHealth load() const;

    std::atomic<uint32_t> m_sequence{0}; // odd while a record is being stored
    std::atomic<bool> m_started{false};
    std::atomic<double> m_startedAt{0};
    std::atomic<double> m_written{0};
    std::atomic<double> m_signal{0};
    std::atomic<double> m_audible{0};
    std::atomic<double> m_missing{0};
    std::atomic<double> m_lastSignalAt{0};
    std::atomic<bool> m_hasLastSignal{false};
    static_assert(std::atomic<double>::is_always_lock_free);
};
