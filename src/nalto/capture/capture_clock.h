#pragma once
// The time of a recording: host seconds, which place buffers and time the health checks, and
// delayed jobs, which debounce device changes. The app passes a HostClock; tests pass a clock they
// move by hand, so a debounce or a stall check runs without waiting for it.

#include <functional>

class SerialQueue;

class CaptureClock {
public:
    virtual ~CaptureClock() = default;
    // Host seconds. Read on the audio server's real-time thread, so it never locks or allocates.
    virtual double now() const = 0;
    // Queues `job` on `queue` once `seconds` have passed on this clock.
    virtual void after(double seconds, SerialQueue& queue, std::function<void()> job) = 0;
};

// CLOCK_MONOTONIC, the clock PipeWire stamps its cycles with; delays run on the queue's own timer.
class HostClock final : public CaptureClock {
public:
    double now() const override;
    void after(double seconds, SerialQueue& queue, std::function<void()> job) override;
};
