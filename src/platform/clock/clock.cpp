#include "platform/clock/clock.h"

#include <QSocketNotifier>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

namespace platform::clock {

BootTimer::BootTimer(QObject* parent)
    : Timer(parent)
    , m_fd(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC))
{
    // Without a timerfd (a kernel without CLOCK_BOOTTIME) the timer never fires; qFatal would be
    // harsher than a schedule that waits for its next outside trigger.
    if (m_fd < 0) {
        qWarning("A boot-clock timer could not be made (errno %d); it will not fire", errno);
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &BootTimer::expired);
}

BootTimer::~BootTimer()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void BootTimer::start(std::chrono::milliseconds delay)
{
    if (m_fd < 0)
        return;
    // A zero it_value disarms the timer: the shortest delay is one nanosecond.
    const long long ns = std::max<long long>(1, std::chrono::nanoseconds(delay).count());
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    due.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ::timerfd_settime(m_fd, 0, &due, nullptr);
    m_active = true;
}

void BootTimer::stop()
{
    if (m_fd < 0)
        return;
    const itimerspec disarm{};
    ::timerfd_settime(m_fd, 0, &disarm, nullptr);
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t drained = ::read(m_fd, &expirations, sizeof expirations);
    m_active = false;
}

void BootTimer::expired()
{
    uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
        return; // a stop() in between drained it
    m_active = false;
    emit timeout();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

std::unique_ptr<Timer> SystemClock::makeTimer()
{
    return std::make_unique<BootTimer>();
}

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

QTimeZone hostTimeZone()
{
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (zone) {
        icu::UnicodeString id;
        zone->getID(id);
        std::string utf8;
        id.toUTF8String(utf8);
        const QTimeZone detected(QByteArray::fromStdString(utf8));
        if (detected.isValid())
            return detected;
    }
    return QTimeZone::systemTimeZone();
}

} // namespace platform::clock
