#include "nalto/search/serial_executor.h"

namespace nalto::search {

WorkerExecutor::WorkerExecutor()
    : m_thread([this] {
          std::unique_lock lock(m_mutex);
          for (;;) {
              m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
              if (m_jobs.empty())
                  return;
              std::function<void()> job = std::move(m_jobs.front());
              m_jobs.pop_front();
              lock.unlock();
              job();
              lock.lock();
          }
      })
{
}

WorkerExecutor::~WorkerExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WorkerExecutor::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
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

} // namespace nalto::search
