#pragma once
// Runs jobs one at a time, in the order they were posted: the executor of a serialised object such
// as the search index. A long operation "suspends" by posting its next part at the back of the queue,
// so that jobs posted meanwhile (a flush, a search) run in between.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace nalto::search {

class SerialExecutor {
public:
    virtual ~SerialExecutor() = default;
    // Safe from any thread.
    virtual void post(std::function<void()> job) = 0;
};

// One worker thread. Jobs still queued when it is destroyed run before it ends.
class WorkerExecutor : public SerialExecutor {
public:
    WorkerExecutor();
    ~WorkerExecutor() override;
    void post(std::function<void()> job) override;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

// Jobs run only when asked: tests drive the interleaving of long operations step by step.
class ManualExecutor : public SerialExecutor {
public:
    void post(std::function<void()> job) override;
    // Runs the oldest job; false when there was none.
    bool runOne();
    // Runs jobs until the queue is empty (jobs posted meanwhile included); returns how many ran.
    int runAll();
    std::size_t queued() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

} // namespace nalto::search
