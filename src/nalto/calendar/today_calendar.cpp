#include "nalto/calendar/today_calendar.h"

#include "nalto/calendar/calendar_service.h"
#include "platform/clock/clock.h"

TodayCalendar::TodayCalendar(CalendarService& changes, platform::clock::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_debounce(clock.makeTimer())
{
    connect(m_debounce.get(), &platform::clock::Timer::timeout, this, &TodayCalendar::reload);
    connect(&changes, &CalendarService::changed, this, &TodayCalendar::scheduleReload);
    connect(&changes, &CalendarService::accessChanged, this, &TodayCalendar::reload);
}

TodayCalendar::~TodayCalendar() = default;

void TodayCalendar::scheduleReload()
{
    m_debounce->start(std::chrono::milliseconds(debounceMs));
}

void TodayCalendar::reload()
{
    // A read still on its way is overtaken by this reload.
    const quint64 reload = ++m_reloads;
    if (!m_source || !m_source->service || !m_source->enabled
        || m_source->service->access() != CalendarAccess::fullAccess) {
        setAvailable(false);
        setEvents({});
        return;
    }
    // One calendar day on: 23 or 25 hours across a clock change.
    const QDateTime end = m_source->day.toTimeZone(platform::clock::hostTimeZone()).addDays(1);
    if (!end.isValid()) {
        setAvailable(false);
        setEvents({});
        return;
    }
    m_source->service->events(m_source->day, end, this, [this, reload](std::vector<CalendarEvent> read) {
        if (reload != m_reloads)
            return;
        setAvailable(true);
        setEvents(QList<CalendarEvent>(read.begin(), read.end()));
    });
}

void TodayCalendar::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit isAvailableChanged();
}

void TodayCalendar::setEvents(QList<CalendarEvent> events)
{
    if (events == m_events)
        return;
    m_events = std::move(events);
    emit eventsChanged();
}
