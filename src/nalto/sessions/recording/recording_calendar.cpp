#include "nalto/sessions/recording/recording_calendar.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/calendar/calendar_service.h"
#include "nalto/store/session_store.h"

#include <QFuture>
#include <QPointer>
#include <qcoro/qcorofuture.h>

RecordingCalendar::RecordingCalendar(CalendarService& calendar, SessionStore& store, Environment environment,
                                     QObject* parent)
    : QObject(parent), m_calendar(calendar), m_store(store), m_env(std::move(environment))
{
    connect(&m_calendar, &CalendarService::accessChanged, this, &RecordingCalendar::accessAnswered);
}

QSet<QUuid> RecordingCalendar::awaitingAccess() const
{
    return QSet<QUuid>(m_awaitingAccess.keyBegin(), m_awaitingAccess.keyEnd());
}

bool RecordingCalendar::removeProvisional(const QUuid& id)
{
    if (!m_provisional.remove(id))
        return false;
    emit provisionalChanged();
    return true;
}

void RecordingCalendar::matchAtStart(const std::shared_ptr<MeetingSession>& meeting)
{
    if (!m_env.matchingEnabled() || m_calendar.access() != CalendarAccess::fullAccess)
        return;
    if (meeting->calendarEventID() || meeting->calendarLinkChosenAt())
        return;
    // The recording goes on at once; the match is saved when the calendar answers.
    const QUuid id = meeting->id();
    const QDateTime started = meeting->startedAt();
    const quint64 read = ++m_lastStartRead;
    m_startReads.insert(id, read);
    m_calendar.events(started.addSecs(-startLookBack), started.addSecs(startLookAhead), this,
                      [this, read, meeting = std::weak_ptr<MeetingSession>(meeting)](std::vector<CalendarEvent> events) {
                          settleStart(read, meeting.lock(), events);
                      });
}

void RecordingCalendar::settleStart(quint64 read, const std::shared_ptr<MeetingSession>& meeting,
                                    const std::vector<CalendarEvent>& events)
{
    if (!meeting)
        return;
    // Only the latest read of a meeting whose final match has not begun counts.
    const auto pending = m_startReads.constFind(meeting->id());
    if (pending == m_startReads.cend() || *pending != read)
        return;
    m_startReads.erase(pending);
    // Meanwhile the meeting may have been deleted, linked by the user, or matching turned off.
    if (meeting->isDeleted() || meeting->calendarEventID() || meeting->calendarLinkChosenAt())
        return;
    if (!m_env.matchingEnabled() || m_calendar.access() != CalendarAccess::fullAccess)
        return;
    const auto event = CalendarEvent::provisionalMatch(meeting->startedAt(), meeting->platform(), events);
    if (!event)
        return;
    if (auto saved = m_store.edits().setCalendarEvent(*event, meeting, false); !saved.ok()) {
        qCCritical(Log::calendar(), "Saving calendar match failed: %s", qUtf8Printable(saved.error().description()));
        return;
    }
    m_provisional.insert(meeting->id());
    emit provisionalChanged();
    m_env.changed();
    qCInfo(Log::calendar(), "Session %s started during \"%s\" with %ld attendees",
              qUtf8Printable(brisko::uuidText(meeting->id())), Log::privateText(event->title),
              static_cast<long>(event->attendees.size()));
}

QCoro::Task<> RecordingCalendar::matchAfterCall(std::shared_ptr<MeetingSession> meeting)
{
    const QUuid id = meeting->id();
    // A start match still being read is void, and so is an earlier final match's wait for access:
    // this one decides.
    m_startReads.remove(id);
    m_awaitingAccess.remove(id);
    const bool wasProvisional = removeProvisional(id);
    if (!m_env.matchingEnabled())
        co_return;
    if (meeting->calendarEventID() && !wasProvisional)
        co_return;
    if (meeting->calendarLinkChosenAt() || !meeting->endedAt())
        co_return;
    switch (m_calendar.access()) {
    case CalendarAccess::denied:
        co_return;
    case CalendarAccess::notDetermined:
        // The meeting goes on without its event; the user's answer may bring it later.
        m_awaitingAccess.insert(id, meeting);
        m_calendar.requestAccess([](bool) {});
        co_return;
    case CalendarAccess::fullAccess:
        break;
    }
    m_env.restartReminders();
    co_await finalMatch(std::move(meeting), wasProvisional);
}

void RecordingCalendar::accessAnswered()
{
    if (m_calendar.access() == CalendarAccess::notDetermined)
        return;
    const auto waiting = std::exchange(m_awaitingAccess, {});
    if (m_calendar.access() != CalendarAccess::fullAccess)
        return;
    m_env.restartReminders();
    for (const std::shared_ptr<MeetingSession>& meeting : waiting) {
        // Meanwhile the meeting may have been deleted or linked by the user, or matching turned off.
        if (meeting->isDeleted() || meeting->calendarEventID() || meeting->calendarLinkChosenAt()
            || !m_env.matchingEnabled())
            continue;
        QCoro::connect(finalMatch(meeting, false), this, [] {});
    }
}

QCoro::Task<> RecordingCalendar::finalMatch(std::shared_ptr<MeetingSession> meeting, bool wasProvisional)
{
    const QUuid id = meeting->id();
    const QDateTime started = meeting->startedAt();
    const QDateTime ended = *meeting->endedAt();
    const QPointer<RecordingCalendar> self(this);
    const std::vector<CalendarEvent> events =
        co_await m_calendar.events(started.addSecs(-finalMargin), ended.addSecs(finalMargin));
    // While the calendar was read the meeting may have been deleted or linked by the user.
    if (!self || meeting->isDeleted() || meeting->calendarLinkChosenAt())
        co_return;
    const auto event = CalendarEvent::bestMatch(started, ended, meeting->platform(), events);
    if (!event) {
        qCInfo(Log::calendar(), "No calendar event matched session %s", qUtf8Printable(brisko::uuidText(id)));
        if (wasProvisional) {
            m_store.edits().clearCalendarEvent(meeting);
            m_store.setChanges(m_store.changes() + 1);
            (void)m_store.save();
            m_env.changed();
        }
        co_return;
    }
    if (wasProvisional && meeting->calendarEventID() == event->identifier)
        co_return;
    if (auto saved = m_store.edits().setCalendarEvent(*event, meeting, false); !saved.ok()) {
        qCCritical(Log::calendar(), "Saving calendar match failed: %s", qUtf8Printable(saved.error().description()));
        co_return;
    }
    m_env.changed();
    qCInfo(Log::calendar(), "Session %s matched \"%s\" with %ld attendees", qUtf8Printable(brisko::uuidText(id)),
              Log::privateText(event->title), static_cast<long>(event->attendees.size()));
}
