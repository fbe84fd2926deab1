#pragma once
// A serial work queue on its own thread: jobs run one at a time in the order they were queued.
// The capture code names its control queues after what they serialise ("app.nalto.mic-control").

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue(); // runs what is queued, then ends the thread

    const QString& label() const { return m_label; }
    void async(std::function<void()> job);
    // Runs the job on the queue and waits for it; must not be called from the queue itself.
    void sync(const std::function<void()>& job);
    // Queues the job to run after the given delay.
    void asyncAfter(double seconds, std::function<void()> job);
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void run();
    QString m_label;
    std::mutex m_lock;
    std::condition_variable m_wake;
    struct Job {
        std::chrono::steady_clock::time_point due;
        uint64_t order;
        std::function<void()> run;
    };
    std::deque<Job> m_jobs;
    uint64_t m_order = 0;
    bool m_quit = false;
    std::thread m_thread;
};
