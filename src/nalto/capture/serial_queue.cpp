#include "nalto/capture/serial_queue.h"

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

void SerialQueue::async(std::function<void()> job)
{
    asyncAfter(0, std::move(job));
}

void SerialQueue::asyncAfter(double seconds, std::function<void()> job)
{
    {
        std::lock_guard guard(m_lock);
        const auto due = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        Job j{due, m_order++, std::move(job)};
        // Ordered by due time, then by queueing order.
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
    async([&] {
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
