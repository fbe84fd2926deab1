#pragma once
// A clock the test moves by hand. Its timers wait on its own boot time; advance() walks that time
// forward, stopping at each timer's deadline in order to fire it (and to run what was queued on the
// event loop), so a schedule behaves as it would over that much real time. setWallClock() moves only
// the wall clock, as a change of the system's time does.

#include "platform/clock/clock.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

class ManualClock : public platform::clock::Clock {
public:
    class ManualTimer : public platform::clock::Timer {
    public:
        explicit ManualTimer(ManualClock& clock) : m_clock(&clock) { clock.m_timers.push_back(this); }
        ~ManualTimer() override
        {
            if (m_clock)
                std::erase(m_clock->m_timers, this);
        }
        void start(std::chrono::milliseconds delay) override
        {
            m_deadline = m_clock->m_boot + delay;
            m_lastDelay = delay;
            ++m_starts;
        }
        void stop() override { m_deadline.reset(); }
        bool isActive() const override { return m_deadline.has_value(); }

        std::optional<std::chrono::milliseconds> deadline() const { return m_deadline; }
        std::chrono::milliseconds lastDelay() const { return m_lastDelay; }
        int starts() const { return m_starts; }

    private:
        friend class ManualClock;
        ManualClock* m_clock;
        std::optional<std::chrono::milliseconds> m_deadline;
        std::chrono::milliseconds m_lastDelay{0};
        int m_starts = 0;
    };

    explicit ManualClock(QDateTime start) : m_start(std::move(start)) {}
    ~ManualClock() override
    {
        for (ManualTimer* timer : m_timers)
            timer->m_clock = nullptr;
    }

    QDateTime now() const override { return m_start.addMSecs((m_boot + m_wallShift).count()); }
    std::unique_ptr<platform::clock::Timer> makeTimer() override { return std::make_unique<ManualTimer>(*this); }

    // Moves time forward by `span`, firing every timer that comes due on the way.
    void advance(std::chrono::milliseconds span)
    {
        const std::chrono::milliseconds target = m_boot + span;
        settle();
        while (ManualTimer* next = earliest(target)) {
            m_boot = *next->m_deadline;
            next->m_deadline.reset();
            emit next->timeout();
            settle();
        }
        m_boot = target;
        settle();
    }
    // Moves time to `moment` (not backwards).
    void advanceTo(const QDateTime& moment) { advance(std::chrono::milliseconds(std::max<qint64>(0, now().msecsTo(moment)))); }

    // Moves the wall clock alone.
    void setWallClock(const QDateTime& moment) { m_wallShift += std::chrono::milliseconds(now().msecsTo(moment)); }

    // The delay until the earliest running timer fires; none when none runs.
    std::optional<std::chrono::milliseconds> nextDeadline() const
    {
        std::optional<std::chrono::milliseconds> best;
        for (const ManualTimer* timer : m_timers)
            if (timer->m_deadline && (!best || *timer->m_deadline < *best))
                best = *timer->m_deadline;
        if (best)
            return *best - m_boot;
        return std::nullopt;
    }
    // The moment on the wall clock at which the earliest running timer fires.
    std::optional<QDateTime> nextFiring() const
    {
        const auto delay = nextDeadline();
        return delay ? std::optional<QDateTime>(now().addMSecs(delay->count())) : std::nullopt;
    }

    const std::vector<ManualTimer*>& timers() const { return m_timers; }

    // Runs what was queued on the event loop, several rounds deep.
    static void settle()
    {
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

private:
    ManualTimer* earliest(std::chrono::milliseconds limit) const
    {
        ManualTimer* best = nullptr;
        for (ManualTimer* timer : m_timers)
            if (timer->m_deadline && *timer->m_deadline <= limit && (!best || *timer->m_deadline < *best->m_deadline))
                best = timer;
        return best;
    }

    QDateTime m_start;
    std::chrono::milliseconds m_boot{0};
    std::chrono::milliseconds m_wallShift{0};
    std::vector<ManualTimer*> m_timers;
};

} // namespace testsupport
