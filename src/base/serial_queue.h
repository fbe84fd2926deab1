#pragma once
// Serial job queues: jobs run one at a time, in the order they were posted (a delayed job when its
// time comes). A serialised object (the search index, a recorder's control of its streams) takes
// a SerialExecutor and owns its resource through it; a long operation "suspends" by posting its
// next part at the back, so jobs posted meanwhile run in between.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SerialExecutor {
public:
    virtual ~SerialExecutor() = default;
    // Safe from any thread, jobs of the executor's own included.
    virtual void post(std::function<void()> job) = 0;
};

// A queue with a thread of its own, named after the queue's label ("app.nalto.mic-control": what it
// serialises). Jobs still queued when it is destroyed run before its thread ends, delayed ones
// without waiting for their time.
class SerialQueue : public SerialExecutor {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue() override;

    const QString& label() const { return m_label; }
    void post(std::function<void()> job) override;
    // Queues the job to run once the given delay has passed, after the jobs due before it.
    void postAfter(double seconds, std::function<void()> job);
    // Runs the job on the queue and waits for it; must not be called from the queue itself.
    void sync(const std::function<void()>& job);
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();

    struct Job {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        std::function<void()> run;
    };

    QString m_label;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs; // by due time, then by posting order
    std::uint64_t m_order = 0;
    bool m_quit = false;
    std::thread m_thread;
};

// Jobs run only when asked, on the asking thread: tests drive the interleaving of long operations
// step by step.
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
