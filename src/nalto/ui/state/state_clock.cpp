#include "nalto/ui/state/state_clock.h"

#include <QTimeZone>
#include <QTimer>

namespace nalto::ui {

namespace {

class TimerCall final : public PendingCall {
public:
    TimerCall(std::chrono::milliseconds delay, std::function<void()> fire) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(fire));
        m_timer->start(delay);
    }
    // The call may be let go from inside its own timeout: the timer goes later, never under its own feet.
    ~TimerCall() override
    {
        m_timer->stop();
        m_timer->deleteLater();
    }

private:
    QTimer* m_timer;
};

} // namespace

QDateTime SystemStateClock::now() const
{
    return QDateTime::currentDateTime();
}

std::unique_ptr<PendingCall> SystemStateClock::after(std::chrono::milliseconds delay, std::function<void()> fire)
{
    return std::make_unique<TimerCall>(delay, std::move(fire));
}

QDateTime startOfDay(const QDateTime& moment)
{
    if (moment.timeSpec() == Qt::LocalTime)
        return moment.date().startOfDay(Qt::LocalTime);
    if (moment.timeSpec() == Qt::TimeZone)
        return moment.date().startOfDay(moment.timeZone());
    return moment.date().startOfDay(moment.timeSpec(), moment.offsetFromUtc());
}

} // namespace nalto::ui
