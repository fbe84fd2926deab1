#include "nalto/speakers/polled_source.h"

#include "base/background_thread.h"
#include "base/log.h"

#include <condition_variable>

namespace {

class SystemReaderClock final : public ReaderClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    QDateTime currentDateTime() override { return QDateTime::currentDateTimeUtc(); }
    bool sleepUntil(TimePoint deadline, std::stop_token stop) override
    {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock<std::mutex> guard(lock);
        return !wake.wait_until(guard, stop, deadline, [] { return false; }) && !stop.stop_requested();
    }
};

} // namespace

std::shared_ptr<ReaderClock> systemReaderClock()
{
    static const auto clock = std::make_shared<SystemReaderClock>();
    return clock;
}

void ReportDelivery::activity(const SpeakerActivity& change)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open && m_onActivity)
        m_onActivity(change);
}

void ReportDelivery::roster(const QSet<QString>& names)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open && m_onRoster)
        m_onRoster(names);
}

void ReportDelivery::close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = false;
}

bool SpeakerState::addToRoster(const QSet<QString>& names, ReportDelivery& delivery)
{
    if (roster.contains(names))
        return false;
    roster.unite(names);
    delivery.roster(roster);
    return true;
}

void SpeakerState::report(double at, const QSet<QString>& names, const QSet<QString>& speaking, ReportDelivery& delivery)
{
    addToRoster(names, delivery);
    for (const QString& name : active)
        if (!speaking.contains(name))
            delivery.activity({at, name, false});
    for (const QString& name : speaking)
        if (!active.contains(name))
            delivery.activity({at, name, true});
    active = speaking;
}

PolledSource::PolledSource(std::shared_ptr<AccessibilityTree> tree, std::shared_ptr<ReaderClock> clock,
                           Schedule schedule, QString untrusted, QString started, QString stopped)
    : m_tree(std::move(tree)), m_clock(std::move(clock)), m_schedule(schedule), m_untrusted(std::move(untrusted)),
      m_started(std::move(started)), m_stopped(std::move(stopped))
{
}

PolledSource::~PolledSource()
{
    m_stop.request_stop();
    if (m_delivery)
        m_delivery->close();
}

void PolledSource::start(const QDateTime& since, ActivityCallback onActivity, RosterCallback onRoster)
{
    if (m_running)
        return;
    m_running = true;
    m_delivery = std::make_shared<ReportDelivery>(std::move(onActivity), std::move(onRoster));
    const bool stoppedBefore = m_stop.stop_requested();
    // The worker holds what it uses, never the source, so it may outlive the source by one poll.
    m_stop = background::start([tree = m_tree, clock = m_clock, schedule = m_schedule, untrusted = m_untrusted,
                                started = m_started, delivery = m_delivery, work = makeWork(),
                                since](std::stop_token stop) {
        if (tree && !tree->trusted()) {
            qCInfo(Log::speakers(), "%s", qUtf8Printable(untrusted));
            return;
        }
        qCInfo(Log::speakers(), "%s", qUtf8Printable(started));
        auto deadline = clock->now() + schedule.first;
        while (clock->sleepUntil(deadline, stop)) {
            work.poll(since, *delivery);
            deadline = schedule.fixedRate ? std::max(deadline + schedule.every, clock->now() + schedule.minimumPause)
                                          : clock->now() + schedule.every;
        }
        if (work.ended)
            work.ended();
    });
    if (stoppedBefore)
        m_stop.request_stop();
}

void PolledSource::stop()
{
    m_stop.request_stop();
    if (m_running && !m_stopped.isEmpty())
        qCInfo(Log::speakers(), "%s", qUtf8Printable(m_stopped));
}
