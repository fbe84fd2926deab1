#pragma once
// Time as the app's schedules see it. `Clock` gives the wall-clock "now" and one-shot timers whose
// delays count on the boot clock, so that a sleep of an hour ends an hour of real time later even
// when the computer was suspended in between. Everything that waits for a moment of the day takes a
// Clock, so that tests can drive time by hand.

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace platform::clock {

// A one-shot timer on the main loop. Starting a running timer starts it afresh; it fires once.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start(std::chrono::milliseconds delay) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual std::unique_ptr<Timer> makeTimer() = 0;
};

// A timer on a CLOCK_BOOTTIME timerfd, watched by the thread's event loop.
class BootTimer final : public Timer {
    Q_OBJECT
public:
    explicit BootTimer(QObject* parent = nullptr);
    ~BootTimer() override;

    void start(std::chrono::milliseconds delay) override;
    void stop() override;
    bool isActive() const override { return m_active; }

private:
    void expired();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
};

// The real clock: the system's wall time and boot timers.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::unique_ptr<Timer> makeTimer() override;
};

// The process's one system clock.
Clock& systemClock();

// The host's time zone as it is set now (TZ, /etc/localtime), detected afresh on every call so that
// a change of zone while the app runs is followed.
QTimeZone hostTimeZone();

} // namespace platform::clock
