#pragma once
// A recording's link to its calendar event. At the start a provisional match among the events around
// the start, only with calendar access already granted; after the call a final match over the whole
// recording, which asks for access, keeps or replaces a provisional link or withdraws it. A link the
// user chose, or one confirmed earlier, is never touched. Which links are provisional is kept in
// memory only. Main thread.

#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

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

    void matchAtStart(const std::shared_ptr<MeetingSession>& meeting);
    QCoro::Task<> matchAfterCall(std::shared_ptr<MeetingSession> meeting);

signals:
    void provisionalChanged();

private:
    bool removeProvisional(const QUuid& id);

    CalendarService& m_calendar;
    SessionStore& m_store;
    Environment m_env;
    QSet<QUuid> m_provisional;
};
