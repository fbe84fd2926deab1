#pragma once
// A recording's link to its calendar event. At the start a provisional match among the events around
// the start, only with calendar access already granted; after the call a final match over the whole
// recording, which keeps or replaces a provisional link or withdraws it. A link the user chose, or one
// confirmed earlier, is never touched. Which links are provisional is kept in memory only. Main thread;
// the start match does not wait for the calendar: it is saved when its read answers, unless the meeting
// was deleted or linked meanwhile or its final match has begun. The final match never waits for the
// user: while access has not been answered it asks and returns, and the meetings it left unmatched for
// that reason are matched (and saved) once access is granted, as long as the app runs.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

struct CalendarEvent;
class CalendarService;
class MeetingSession;
class SessionStore;

class RecordingCalendar : public QObject {
    Q_OBJECT

public:
    // How far around the start the provisional match looks, and around the recording the final one.
    static constexpr qint64 startLookBack = 14400;
    static constexpr qint64 startLookAhead = 600;
    static constexpr qint64 finalMargin = 3600;

    struct Environment {
        std::function<bool()> matchingEnabled;         // the "calendarMatching" setting
        std::function<void()> restartReminders;        // the call reminders', made on first use
        std::function<void()> changed;                 // a change views must redraw for
    };

    RecordingCalendar(CalendarService& calendar, SessionStore& store, Environment environment,
                      QObject* parent = nullptr);

    // Meetings whose link was set by the provisional match and not yet confirmed.
    const QSet<QUuid>& provisional() const { return m_provisional; }

    // Reads the events around the start and returns at once.
    void matchAtStart(const std::shared_ptr<MeetingSession>& meeting);
    // Reads the events around the whole recording with access granted; asks for access and returns at
    // once while it has not been answered.
    QCoro::Task<> matchAfterCall(std::shared_ptr<MeetingSession> meeting);
    // Meetings whose final match waits for calendar access.
    QSet<QUuid> awaitingAccess() const;

signals:
    void provisionalChanged();

private:
    bool removeProvisional(const QUuid& id);
    QCoro::Task<> finalMatch(std::shared_ptr<MeetingSession> meeting, bool wasProvisional);
    void accessAnswered();
    void settleStart(quint64 read, const std::shared_ptr<MeetingSession>& meeting,
                     const std::vector<CalendarEvent>& events);

    CalendarService& m_calendar;
    SessionStore& m_store;
    Environment m_env;
    QSet<QUuid> m_provisional;
    QHash<QUuid, quint64> m_startReads; // meeting → its start match's read still on its way
    quint64 m_lastStartRead = 0;
    QHash<QUuid, std::shared_ptr<MeetingSession>> m_awaitingAccess;
};
