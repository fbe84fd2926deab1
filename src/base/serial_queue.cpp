#include "base/serial_queue.h"

#include <pthread.h>

#include <algorithm>
#include <future>

SerialQueue::SerialQueue(QString label) : m_label(std::move(label))
{
    m_thread = std::thread([this] {
        // Thread names are limited to 15 bytes; the tail of the label says the most.
        const QByteArray name = m_label.toUtf8().right(15);
        pthread_setname_np(pthread_self(), name.constData());
        run();
    });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> job)
{
    postAfter(0, std::move(job));
}

void SerialQueue::postAfter(double seconds, std::function<void()> job)
{
    {
        std::lock_guard guard(m_lock);
        const auto due = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        Job j{due, m_order++, std::move(job)};
        auto at = std::upper_bound(m_jobs.begin(), m_jobs.end(), j, [](const Job& a, const Job& b) {
            return a.due < b.due || (a.due == b.due && a.order < b.order);
        });
        m_jobs.insert(at, std::move(j));
    }
    m_wake.notify_all();
}

void SerialQueue::sync(const std::function<void()>& job)
{
    std::promise<void> done;
    post([&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run()
{
    std::unique_lock guard(m_lock);
    while (true) {
        if (m_jobs.empty()) {
            if (m_quit)
                return;
            m_wake.wait(guard);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_jobs.front().due > now && !m_quit) {
            m_wake.wait_until(guard, m_jobs.front().due);
            continue;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        guard.unlock();
        job.run();
        guard.lock();
    }
}

void ManualExecutor::post(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
}

bool ManualExecutor::runOne()
{
    std::function<void()> job;
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty())
            return false;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
    }
    job();
    return true;
}

int ManualExecutor::runAll()
{
    int ran = 0;
    while (runOne())
        ++ran;
    return ran;
}

std::size_t ManualExecutor::queued() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}
