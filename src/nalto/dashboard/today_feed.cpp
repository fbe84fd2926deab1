#include "nalto/dashboard/today_feed.h"

#include "base/log.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/dashboard/agenda_session.h"
#include "nalto/dashboard/recording_control.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "platform/objectstore/context.h"

namespace nalto::dashboard {

using F = MeetingSession::Field;

TodayFeed::TodayFeed(Sources sources, QObject* parent) : QObject(parent), m_sources(std::move(sources))
{
    connect(&m_sources.recorder, &RecordingControl::revisionChanged, this, [this] {
        invalidate();
        emit changed();
    });
    connect(&m_sources.calendar, &TodayCalendar::eventsChanged, this, &TodayFeed::changed);
}

void TodayFeed::invalidate()
{
    m_day.reset();
}

void TodayFeed::readStore(const QDate& day, const QTimeZone& zone)
{
    const QDateTime start(day, QTime(0, 0), zone);
    const QDateTime end(day.addDays(1), QTime(0, 0), zone);
    objectstore::FetchRequest request{entityIndex(MeetingEntity::session),
                                      objectstore::Predicate::greaterOrEqual({F::startedAt}, start.toUTC())
                                          && objectstore::Predicate::lessThan({F::startedAt}, end.toUTC()),
                                      {objectstore::SortDescriptor{{F::startedAt}, true}},
                                      std::nullopt};
    auto meetings = m_sources.store.fetch<MeetingSession>(request);
    if (!meetings.ok()) {
        // The last good copies stay on screen; the next change reads again.
        qCWarning(Log::storage(), "Reading today's meetings failed: %s", qUtf8Printable(meetings.error().description()));
        return;
    }
    const QString userName = m_sources.userName();
    std::vector<AgendaSession> copies;
    copies.reserve(meetings->size());
    for (const auto& meeting : *meetings)
        copies.push_back(agendaSession(*meeting, userName));
    m_sessions = std::move(copies);
    m_day = day;
}

std::vector<TodayAgenda::Item> TodayFeed::items(const QDateTime& now)
{
    const QTimeZone zone = m_sources.zone();
    const QDate day = now.toTimeZone(zone).date();
    if (m_day != day)
        readStore(day, zone);
    const QList<CalendarEvent>& events = m_sources.calendar.events();
    return TodayAgenda::build(std::vector<CalendarEvent>(events.begin(), events.end()), m_sessions, now,
                              m_sources.recorder.currentSessionID(), zone);
}

} // namespace nalto::dashboard
