#pragma once
// What the orchestrator's benchmarks share: a probe of the main thread's responsiveness and a loop
// that runs the main thread's events until a condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace orchestratorbench {

// Posts a job to the main thread every 2 ms; each job records how long it waited.
class Probe {
public:
    Probe()
    {
        // The jobs share the figure with the probe: one still queued when the probe goes stays valid.
        m_thread = std::jthread([longest = m_longest](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const auto posted = std::chrono::steady_clock::now();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [longest, posted] {
                        const auto waited = std::chrono::steady_clock::now() - posted;
                        const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
                        qint64 seen = longest->load();
                        while (us > seen && !longest->compare_exchange_weak(seen, us)) {
                        }
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    double longestMs() const { return double(m_longest->load()) / 1000.0; }
    // The longest wait so far, starting the count afresh.
    double takeLongestMs() { return double(m_longest->exchange(0)) / 1000.0; }

private:
    std::shared_ptr<std::atomic<qint64>> m_longest = std::make_shared<std::atomic<qint64>>(0);
    std::jthread m_thread;
};

// Runs the main thread's events until `done` holds or the time is up. Between events the thread
// sleeps as the app's event loop does: a thread that polls without pause is the first one the
// scheduler takes the processor from on a busy machine, which would count against the main thread.
// A timer wakes it every 5 ms to look at `done` again.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The probe's longest wait over `ms` with the main thread left idle: on a busy computer the scheduler
// alone keeps jobs waiting for several milliseconds, and the measured figures read against this one.
inline double idleLongestWaitMs(int ms)
{
    Probe probe;
    runUntil([] { return false; }, ms);
    return probe.longestMs();
}

} // namespace orchestratorbench
