#include "brisko/diagnostics/main_thread_watchdog.h"

#include "brisko/diagnostics/crash_capture.h"
#include "platform/posix/thread_name.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace brisko::diagnostics {

using Clock = std::chrono::steady_clock;

struct MainThreadWatchdog::Shared {
    Shared(std::chrono::nanoseconds limit, ActivityLabel& label, OnStall callback)
        : threshold(limit)
        , activity(label)
        , onStall(std::move(callback))
    {
    }

    const std::chrono::nanoseconds threshold;
    ActivityLabel& activity;
    const OnStall onStall;
    std::shared_ptr<StallWitness> witness;
    std::mutex mutex;
    bool waiting = false; // a ping is on its way to the main thread
    Clock::time_point sentAt;
    bool witnessed = false; // the witness saw the ping in flight late
    std::atomic<std::uint64_t> pingsSent{0};
};

struct MainThreadWatchdog::Timer {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    void stop()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

MainThreadWatchdog::MainThreadWatchdog(std::chrono::nanoseconds threshold, ActivityLabel& activity, OnStall onStall,
                                       std::chrono::nanoseconds period)
    : m_shared(std::make_shared<Shared>(threshold, activity, std::move(onStall)))
    , m_period(period)
{
}

MainThreadWatchdog::~MainThreadWatchdog()
{
    stop();
}

void MainThreadWatchdog::start()
{
    auto timer = std::make_unique<Timer>();
    Timer* running = timer.get();
    std::lock_guard lock(m_timerMutex);
    if (m_timer)
        m_timer->stop();
    running->thread = std::thread([this, running] {
        platform::posix::nameCallingThread("brisko.watchdog");
        const CrashCapture::ThreadStack alternateStack;
        Clock::time_point next = Clock::now() + m_period;
        std::unique_lock timerLock(running->mutex);
        while (!running->wake.wait_until(timerLock, next, [running] { return running->stopping; })) {
            timerLock.unlock();
            tick();
            timerLock.lock();
            // A fixed rate; after a suspend or a long delay the next tick is one period away
            // instead of a burst of the ticks missed.
            next += m_period;
            if (const auto now = Clock::now(); next <= now)
                next = now + m_period;
        }
    });
    m_timer = std::move(timer);
}

void MainThreadWatchdog::stop()
{
    std::lock_guard lock(m_timerMutex);
    if (m_timer) {
        m_timer->stop();
        m_timer.reset();
    }
}

void MainThreadWatchdog::setWitness(std::shared_ptr<StallWitness> witness)
{
    m_shared->witness = std::move(witness);
}

std::uint64_t MainThreadWatchdog::pingsSent() const
{
    return m_shared->pingsSent.load();
}

void MainThreadWatchdog::tick()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const Clock::time_point sentAt = Clock::now();
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->waiting) {
            // Under the lock, so that the ping cannot run, and tell over(), between the two.
            const auto waited = sentAt - m_shared->sentAt;
            if (m_shared->witness && waited > m_shared->threshold) {
                m_shared->witnessed = true;
                m_shared->witness->late(waited);
            }
            return;
        }
        m_shared->waiting = true;
        m_shared->sentAt = sentAt;
        m_shared->witnessed = false;
    }
    const QString label = m_shared->activity.value();
    ++m_shared->pingsSent;
    QMetaObject::invokeMethod(
        app,
        [weak = std::weak_ptr<Shared>(m_shared), sentAt, label] {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared)
                return;
            const auto elapsed = Clock::now() - sentAt;
            bool witnessed = false;
            {
                std::lock_guard lock(shared->mutex);
                shared->waiting = false;
                witnessed = shared->witnessed;
            }
            if (witnessed)
                shared->witness->over(elapsed);
            if (elapsed > shared->threshold && shared->onStall)
                shared->onStall(std::chrono::duration<double>(elapsed).count(), label);
        },
        Qt::QueuedConnection);
}

} // namespace brisko::diagnostics
