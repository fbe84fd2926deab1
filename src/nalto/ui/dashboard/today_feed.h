#pragma once
// What the Today page shows, fed from the store and the day's calendar. The agenda at a moment joins
// the day's calendar events with copies of the meetings that started that day; the copies are made
// again only when what they depend on moves: the recorder's revision, the store's count of saved
// changes (an AI app's edit through the store moves only this), the number of stored meetings, the day
// or the user's name. The rows are joined at every call, so they follow the minute. The last time of a
// call is the most recent linked recording from a year before it on.
//
// It also keeps the Today calendar pointed at the calendar service, the matching setting and the day,
// following each change of those or of the calendar access, and once per run of the app (when the
// calendar is available) fills in the event UIDs of the past year's meetings that are linked to an
// event but lack one, looked up in one read on the calendar's worker and saved once. Main thread,
// like the store.

#include "nalto/calendar/today_agenda.h"

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

class CalendarService;
class SessionStore;
class TodayCalendar;

namespace platform::clock {
class Clock;
}

namespace nalto::ui {

class RecordingControl;

class TodayFeed : public QObject {
    Q_OBJECT
public:
    // How far back the last time of a call and the filling-in of event UIDs look.
    static constexpr qint64 lookBackSeconds = 31'536'000; // 365 days

    struct Sources {
        SessionStore& store;
        TodayCalendar& calendar;
        RecordingControl& recorder;
        std::function<QString()> userName; // the name "@ME" stands for, never empty
        std::function<QTimeZone()> zone;   // the host's zone, read afresh
    };
    // What the Today calendar follows; none: the feed leaves it alone and fills in nothing.
    struct Follow {
        CalendarService& service;
        platform::clock::Clock& clock;
        std::function<bool()> matchingEnabled; // the "calendarMatching" setting
        // Whether the filling-in of event UIDs has started; the process-wide flag unless a test gives its own.
        bool* backfillStarted = nullptr;
    };
    explicit TodayFeed(Sources sources, std::optional<Follow> follow = std::nullopt, QObject* parent = nullptr);

    // The day's rows at `now`.
    std::vector<TodayAgenda::Item> agenda(const QDateTime& now);
    // The most recent earlier recording of the event's meeting (not one tied to another of today's
    // events), among the linked meetings from 365 days before its start on, newest first.
    std::optional<AgendaSession> lastTime(const CalendarEvent& event);
    // The copies of the day's meetings as last made.
    const std::vector<AgendaSession>& sessions() const { return m_sessions; }
    // How often the copies have been made.
    int rebuilds() const { return m_rebuilds; }

    // Points the Today calendar at the service, the setting and the day, and reloads it.
    void followCalendar();
    // Follows the calendar again when the setting, the access or the day moved since it last did.
    void followChanges();
    // Fills in the missing event UIDs, once per run of the app; does nothing while the Today calendar
    // is unavailable, so a later call tries again.
    void backfillExternalIDs();

signals:
    // What agenda() gives may have changed: the store or the day's events changed.
    void changed();

private:
    struct Key {
        qint64 revision = 0;
        qint64 changes = 0;
        qsizetype count = 0;
        QDate day;
        QString me;
        bool operator==(const Key&) const = default;
    };
    struct CalendarFollow {
        bool enabled = false;
        bool authorized = false;
        QDateTime day;
        bool operator==(const CalendarFollow&) const = default;
    };
    std::optional<Key> currentKey(const QDate& day);
    void rebuild(const Key& key, const QTimeZone& zone);
    CalendarFollow calendarFollow() const;

    Sources m_sources;
    std::optional<Follow> m_follow;
    std::vector<AgendaSession> m_sessions;
    std::optional<Key> m_key; // what the copies were made for
    int m_rebuilds = 0;
    std::optional<CalendarFollow> m_followed;
};

} // namespace nalto::ui
