#include "nalto/ui/dashboard/today_feed.h"

#include "base/log.h"
#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/dashboard/agenda_session.h"
#include "nalto/ui/state/recording_control.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/session_store.h"
#include "platform/clock/clock.h"
#include "platform/objectstore/context.h"

#include <QSet>

namespace nalto::ui {

namespace {

using F = MeetingSession::Field;

// Set when the filling-in of event UIDs starts, never cleared: it runs at most once per run of the app.
bool processBackfillStarted = false;

// The stored meetings that started at or after `since`, newest first, that match `also`.
objectstore::FetchRequest since(const QDateTime& start, objectstore::Predicate also = {})
{
    objectstore::Predicate from = objectstore::Predicate::greaterOrEqual({F::startedAt}, start.toUTC());
    return {entityIndex(MeetingEntity::session), also.matchesAll() ? from : from && also,
            {objectstore::SortDescriptor{{F::startedAt}, false}}, std::nullopt};
}

} // namespace

TodayFeed::TodayFeed(Sources sources, std::optional<Follow> follow, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_follow(std::move(follow))
{
    connect(&m_sources.recorder, &RecordingControl::revisionChanged, this, &TodayFeed::changed);
    // The store counts its change first: its own handler of the save was connected before this one.
    connect(&m_sources.store.context(), &objectstore::Context::didSave, this, &TodayFeed::changed);
    connect(&m_sources.calendar, &TodayCalendar::eventsChanged, this, &TodayFeed::changed);
    if (m_follow) {
        if (!m_follow->backfillStarted)
            m_follow->backfillStarted = &processBackfillStarted;
        connect(&m_follow->service, &CalendarService::accessChanged, this, &TodayFeed::followChanges);
    }
}

std::optional<TodayFeed::Key> TodayFeed::currentKey(const QDate& day)
{
    objectstore::FetchRequest all{entityIndex(MeetingEntity::session), {}, {}, std::nullopt};
    const auto ids = m_sources.store.context().fetchValues(all, F::id);
    if (!ids.ok()) {
        // The last good copies stay on screen; the next change reads again.
        qCWarning(Log::storage(), "Reading today's meetings failed: %s", qUtf8Printable(ids.error().description()));
        return std::nullopt;
    }
    return Key{m_sources.recorder.revision(), m_sources.store.changes(), qsizetype(ids->size()), day,
               m_sources.userName()};
}

void TodayFeed::rebuild(const Key& key, const QTimeZone& zone)
{
    const QDateTime start(key.day, QTime(0, 0), zone);
    const QDateTime end(key.day.addDays(1), QTime(0, 0), zone);
    auto meetings = m_sources.store.context().fetch<MeetingSession>(
        since(start, objectstore::Predicate::lessThan({F::startedAt}, end.toUTC())));
    if (!meetings.ok()) {
        qCWarning(Log::storage(), "Reading today's meetings failed: %s", qUtf8Printable(meetings.error().description()));
        return;
    }
    std::vector<AgendaSession> copies;
    copies.reserve(meetings->size());
    for (const auto& meeting : *meetings)
        copies.push_back(agendaSession(*meeting, key.me));
    m_sessions = std::move(copies);
    m_key = key;
    ++m_rebuilds;
}

std::vector<TodayAgenda::Item> TodayFeed::agenda(const QDateTime& now)
{
    const QTimeZone zone = m_sources.zone();
    if (const std::optional<Key> key = currentKey(now.toTimeZone(zone).date()); key && key != m_key)
        rebuild(*key, zone);
    const QList<CalendarEvent>& events = m_sources.calendar.events();
    return TodayAgenda::build(std::vector<CalendarEvent>(events.begin(), events.end()), m_sessions, now,
                              m_sources.recorder.currentMeetingID(), zone);
}

std::optional<AgendaSession> TodayFeed::lastTime(const CalendarEvent& event)
{
    auto meetings = m_sources.store.context().fetch<MeetingSession>(
        since(event.start.addSecs(-lookBackSeconds), objectstore::Predicate::present({F::calendarEventID})));
    if (!meetings.ok()) {
        qCWarning(Log::storage(), "Reading earlier meetings failed: %s", qUtf8Printable(meetings.error().description()));
        return std::nullopt;
    }
    // No summary is read: the last time needs the links, not the actions.
    std::vector<AgendaSession> linked;
    linked.reserve(meetings->size());
    for (const auto& meeting : *meetings) {
        AgendaSession copy;
        copy.id = meeting->id();
        copy.startedAt = meeting->startedAt();
        copy.endedAt = meeting->endedAt();
        copy.state = meeting->state();
        copy.calendarEventID = meeting->calendarEventID();
        copy.calendarEventTitle = meeting->calendarEventTitle();
        copy.calendarEventStart = meeting->calendarEventStart();
        copy.attendees = meeting->attendeeNames();
        copy.calendarEventExternalID = meeting->calendarEventExternalID();
        linked.push_back(std::move(copy));
    }
    QSet<QString> others;
    for (const CalendarEvent& today : m_sources.calendar.events())
        others.insert(today.identifier);
    others.remove(event.identifier);
    return TodayAgenda::lastTime(event, linked, others);
}

TodayFeed::CalendarFollow TodayFeed::calendarFollow() const
{
    const QTimeZone zone = m_sources.zone();
    const QDate day = m_follow->clock.now().toTimeZone(zone).date();
    return {m_follow->matchingEnabled(), m_follow->service.access() == CalendarAccess::fullAccess,
            QDateTime(day, QTime(0, 0), zone)};
}

void TodayFeed::followCalendar()
{
    if (!m_follow)
        return;
    const CalendarFollow now = calendarFollow();
    m_followed = now;
    m_sources.calendar.setSource(TodayCalendar::Source{&m_follow->service, now.enabled, now.day});
    m_sources.calendar.reload();
}

void TodayFeed::followChanges()
{
    // Before the first follow there is nothing to compare with: the first value triggers nothing.
    if (!m_follow || !m_followed || calendarFollow() == *m_followed)
        return;
    followCalendar();
}

void TodayFeed::backfillExternalIDs()
{
    if (!m_follow || *m_follow->backfillStarted || !m_sources.calendar.isAvailable())
        return;
    *m_follow->backfillStarted = true;
    const QDateTime cutoff = m_follow->clock.now().addSecs(-lookBackSeconds);
    objectstore::FetchRequest request{entityIndex(MeetingEntity::session),
                                      SessionReads::recentCalendarPredicate(cutoff.toUTC()),
                                      {},
                                      std::nullopt};
    auto fetched = m_sources.store.context().fetch<MeetingSession>(request);
    if (!fetched.ok()) {
        qCCritical(Log::calendar(), "External ID backfill failed: %s", qUtf8Printable(fetched.error().description()));
        return;
    }
    std::vector<std::shared_ptr<MeetingSession>> meetings = std::move(*fetched);
    if (meetings.empty()) {
        qCInfo(Log::calendar(), "External IDs filled for %ld recordings", 0L);
        return;
    }
    QStringList identifiers;
    for (const auto& meeting : meetings)
        if (const auto id = meeting->calendarEventID(); id && !identifiers.contains(*id))
            identifiers << *id;
    // The look-ups run on the calendar's worker: a desktop calendar may take a second to answer.
    m_follow->service.externalIdentifiers(
        identifiers, this, [this, meetings = std::move(meetings)](QHash<QString, QString> external) {
            long filled = 0;
            for (const auto& meeting : meetings) {
                // A meeting deleted meanwhile is left alone.
                if (!meeting->context() || meeting->isDeleted())
                    continue;
                const auto found = external.constFind(meeting->calendarEventID().value_or(QString()));
                if (found == external.constEnd())
                    continue;
                meeting->setCalendarEventExternalID(*found);
                ++filled;
            }
            if (filled > 0) {
                if (const auto saved = m_sources.store.save(); !saved.ok()) {
                    qCCritical(Log::calendar(), "External ID backfill failed: %s",
                               qUtf8Printable(saved.error().description()));
                    return;
                }
            }
            qCInfo(Log::calendar(), "External IDs filled for %ld recordings", filled);
        });
}

} // namespace nalto::ui
