#include "platform/calendar/calendar_worker.h"

#include <QMetaObject>

namespace platform::calendar {

CalendarWorker::CalendarWorker(QString label, QObject* parent) : QObject(parent), m_queue(std::move(label)) {}

CalendarWorker::~CalendarWorker()
{
    // The queue's destructor, next, waits for the job that runs; the others return at once. The
    // results on their way are dropped with this object's queued calls.
    *m_closing = true;
}

void CalendarWorker::done(quint64 id)
{
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            const auto found = m_then.find(id);
            if (found == m_then.end())
                return;
            std::function<void()> then = std::move(found->second);
            m_then.erase(found);
            then();
        },
        Qt::QueuedConnection);
}

} // namespace platform::calendar
