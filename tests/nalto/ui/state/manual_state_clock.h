#pragma once
// A clock for the dashboard state that moves only when the test says: advance() moves "now" on and
// runs every timer that falls due on the way, in order of their due time.

#include "nalto/ui/state/state_clock.h"

#include <algorithm>
#include <map>
#include <memory>

class ManualStateClock final : public nalto::ui::StateClock {
public:
    explicit ManualStateClock(QDateTime start) : m_now(std::move(start)) {}

    QDateTime now() const override { return m_now; }

    std::unique_ptr<nalto::ui::PendingCall> after(std::chrono::milliseconds delay,
                                                         std::function<void()> fire) override
    {
        const int id = ++m_nextID;
        m_timers[id] = Timer{m_now.addMSecs(delay.count()), std::move(fire)};
        return std::make_unique<Call>(*this, id);
    }

    // Moves the clock on, firing due timers at their own due times.
    void advance(std::chrono::milliseconds by)
    {
        const QDateTime end = m_now.addMSecs(by.count());
        while (true) {
            auto due = std::min_element(m_timers.begin(), m_timers.end(), [](const auto& a, const auto& b) {
                return a.second.due < b.second.due;
            });
            if (due == m_timers.end() || due->second.due > end)
                break;
            m_now = std::max(m_now, due->second.due);
            auto fire = std::move(due->second.fire);
            m_timers.erase(due);
            fire();
        }
        m_now = end;
    }

    // Sets "now" without firing anything (a jump of the wall clock, a changed zone, a sleep).
    void set(const QDateTime& now) { m_now = now; }

    std::size_t pendingTimers() const { return m_timers.size(); }

private:
    struct Timer {
        QDateTime due;
        std::function<void()> fire;
    };
    class Call final : public nalto::ui::PendingCall {
    public:
        Call(ManualStateClock& clock, int id) : m_clock(clock), m_id(id) {}
        ~Call() override { m_clock.m_timers.erase(m_id); }

    private:
        ManualStateClock& m_clock;
        int m_id;
    };

    QDateTime m_now;
    int m_nextID = 0;
    std::map<int, Timer> m_timers;
};
