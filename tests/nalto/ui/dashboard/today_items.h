#pragma once
// Today rows for the dashboard's tests: calls and recordings of 10 March 2026 in UTC, made as the
// agenda makes them.

#include "nalto/calendar/today_agenda.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace todaytest {

inline QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 10), QTime(hour, minute, second), Qt::UTC);
}

inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A call of `minutes` with the given attendees and link text (a Zoom link unless told otherwise).
inline CalendarEvent call(const QString& title, const QDateTime& start, int minutes = 30, QStringList attendees = {},
                          QString linkText = QStringLiteral("https://example.zoom.us/j/123"))
{
    CalendarEvent event;
    event.identifier = title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    event.title = title;
    event.start = start;
    event.end = start.addSecs(minutes * 60);
    event.attendees = std::move(attendees);
    event.linkText = std::move(linkText);
    return event;
}

// The same call, cancelled.
inline CalendarEvent cancelled(CalendarEvent event)
{
    event.cancelled = true;
    return event;
}

// A recording of `minutes` (none: still under way) starting at `start`.
inline AgendaSession recording(int n, const QDateTime& start, std::optional<int> minutes,
                               SessionState state = SessionState::done, QStringList actions = {})
{
    AgendaSession s;
    s.id = uuid(n);
    s.startedAt = start;
    if (minutes)
        s.endedAt = start.addSecs(*minutes * 60);
    s.state = state;
    s.actions = std::move(actions);
    return s;
}

inline TodayAgenda::Item item(TodayAgenda::State state, std::optional<CalendarEvent> event,
                              std::vector<AgendaSession> sessions = {})
{
    if (event)
        for (AgendaSession& s : sessions) {
            s.calendarEventID = event->identifier;
            s.calendarEventTitle = event->title;
            s.calendarEventStart = event->start;
        }
    return {std::move(event), std::move(sessions), state};
}

} // namespace todaytest
