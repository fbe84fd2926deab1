#pragma once
// The thread of a calendar store's own (a serial queue): it runs the store's reads one after the
// other, in the order they were handed over, and hands each result back to the main thread. Made,
// used and destroyed on the main thread.

#include "base/serial_queue.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace platform::calendar {

class CalendarWorker : public QObject {
    Q_OBJECT
public:
    explicit CalendarWorker(QString label, QObject* parent = nullptr);
    // Lets the job that runs finish and skips those still waiting; no result comes back after this.
    ~CalendarWorker() override;

    // Runs `job` on the worker thread after the jobs handed over before it, then `then` with its
    // result on the main thread (never within this call). The job's captures are dropped on the worker
    // thread: they must be data, not objects of the main thread.
    template <typename T, typename Job, typename Then>
    void run(Job job, Then then)
    {
        auto result = std::make_shared<std::optional<T>>();
        const quint64 id = ++m_lastID;
        m_then.emplace(id, [result, then = std::move(then)]() mutable { then(std::move(**result)); });
        m_queue.post([this, closing = m_closing, id, result, job = std::move(job)]() mutable {
            if (*closing)
                return;
            result->emplace(job());
            done(id);
        });
    }

private:
    // Worker thread: hands the finished job's result to the main thread.
    void done(quint64 id);

    // Main thread only: what to do with each result, by job.
    std::map<quint64, std::function<void()>> m_then;
    quint64 m_lastID = 0;
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    SerialQueue m_queue; // last: its thread ends before the rest goes
};

} // namespace platform::calendar
