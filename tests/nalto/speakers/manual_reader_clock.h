#pragma once
// A reader clock that the test moves by hand. The worker's sleeps end when the test moves the time
// past their deadline; the test waits until the worker sleeps again, so that each move runs exactly
// the polls that fall due.

#include "nalto/speakers/polled_source.h"

#include <QDateTime>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class ManualReaderClock final : public ReaderClock {
public:
    TimePoint now() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_now;
    }
    QDateTime currentDateTime() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_start.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_now - TimePoint()).count());
    }
    bool sleepUntil(TimePoint deadline, std::stop_token stop) override
    {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_sleeps;
        m_deadline = deadline;
        m_changed.notify_all();
        const bool due = m_changed.wait(guard, stop, [&] { return m_now >= deadline; });
        return due && !stop.stop_requested();
    }

    // The wall time at the clock's zero.
    QDateTime start() const { return m_start; }
    // Moves the time on; when that ends the worker's sleep, waits until it sleeps again (its poll is
    // over) or `timeoutMs` passed.
    void advance(std::chrono::milliseconds by, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        const int before = m_sleeps;
        m_now += by;
        const bool wakes = m_sleeps > 0 && m_now >= m_deadline;
        m_changed.notify_all();
        if (wakes)
            m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_sleeps > before; });
    }
    // Waits until the worker went to sleep `times` times in all.
    bool waitUntilSleeping(int times = 1, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_sleeps >= times; });
    }

private:
    std::mutex m_lock;
    std::condition_variable_any m_changed;
    TimePoint m_now{};
    TimePoint m_deadline = TimePoint::max();
    int m_sleeps = 0;
    const QDateTime m_start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
};

// Waits until `clock` has at most `holders` owners. A source's worker holds the clock until it has
// returned, so once only the test and the source hold it, no worker is left that could still poll or
// call back. False when that does not come about within `timeoutMs`.
template <typename Clock>
bool waitUntilHeldBy(const std::shared_ptr<Clock>& clock, long holders, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (clock.use_count() > holders && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return clock.use_count() <= holders;
}
