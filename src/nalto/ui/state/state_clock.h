#pragma once
// Time as the dashboard's state sees it: the current moment and one-shot timers on the main thread.
// The app runs on SystemStateClock; tests drive a manual clock, so "1.5 s later" and "at midnight"
// happen when the test says so.

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace nalto::ui {

// A timer that has not fired yet. Letting it go cancels it: its call never runs afterwards.
class PendingCall {
public:
    virtual ~PendingCall() = default;
};

class StateClock {
public:
    virtual ~StateClock() = default;
    // Now, in the time zone that counts as the user's local one (local time for the system clock).
    virtual QDateTime now() const = 0;
    // Runs `fire` on the main thread once `delay` has passed, unless the returned call is let go first.
    virtual std::unique_ptr<PendingCall> after(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// The computer's clock in local time, and precise Qt timers. Timers run on a clock that stops while
// the computer sleeps: whoever waits for a wall-clock moment checks again on waking.
class SystemStateClock final : public StateClock {
public:
    QDateTime now() const override;
    std::unique_ptr<PendingCall> after(std::chrono::milliseconds delay, std::function<void()> fire) override;
};

// The first instant of the calendar day that `moment` falls on, in the moment's own time zone (local
// time stays local time, so a changed system zone is read afresh).
QDateTime startOfDay(const QDateTime& moment);

} // namespace nalto::ui
