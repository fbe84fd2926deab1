#pragma once
// Notices when the main thread stalls: a thread of its own posts a ping to the main thread's event
// loop every period and measures how late it runs. A ping later than the threshold is a stall,
// handed with its length and the activity label of the moment it was sent to a callback on the main
// thread. One ping is in flight at a time, so a long block gives one stall, not one per period.
// Lengths are measured on the monotonic clock, which stops while the machine sleeps: a ping sent
// just before a suspend and run just after is not a stall.

#include "brisko/diagnostics/activity_label.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace brisko::diagnostics {

// Told about a stall while it lasts (hang capture): a ping that waits past the threshold is seen
// from the watchdog's thread before it runs.
class StallWitness {
public:
    virtual ~StallWitness() = default;
    // The watchdog's thread, at each tick while the ping in flight has waited past the threshold.
    virtual void late(std::chrono::nanoseconds waited) = 0;
    // The main thread, when a ping that late() saw runs at last, before the stall is reported.
    virtual void over(std::chrono::nanoseconds length) = 0;
};

class MainThreadWatchdog {
public:
    using OnStall = std::function<void(double seconds, const QString& label)>;

    // `activity` must outlive the watchdog. Nothing runs until start(). The main thread is the
    // thread of the QCoreApplication, which must exist while the watchdog runs.
    MainThreadWatchdog(std::chrono::nanoseconds threshold, ActivityLabel& activity, OnStall onStall,
                       std::chrono::nanoseconds period = std::chrono::milliseconds(500));
    // Stops the timer; a ping still on its way finds no watchdog and does nothing.
    ~MainThreadWatchdog();
    MainThreadWatchdog(const MainThreadWatchdog&) = delete;
    MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

    // Starts the timer; its first tick comes one period from now. Called while running, it replaces
    // the running timer. Any thread.
    void start();
    // Stops the timer: once it returns, nothing more is posted. A ping already posted still runs
    // and clears the way for the next one. Any thread.
    void stop();

    // Tells `witness` about stalls; set before start().
    void setWitness(std::shared_ptr<StallWitness> witness);

    // Pings posted so far.
    std::uint64_t pingsSent() const;

private:
    struct Shared;
    struct Timer;

    void tick();

    std::shared_ptr<Shared> m_shared; // the posted pings hold it weakly
    std::chrono::nanoseconds m_period;
    std::mutex m_timerMutex;
    std::unique_ptr<Timer> m_timer;
};

} // namespace brisko::diagnostics
