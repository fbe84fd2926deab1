#pragma once
// The events of the day the dashboard shows as today, for every view that needs them (the Today
// page's agenda, its earlier recordings, the menu bar's next-meeting strip). A burst of calendar
// changes gives one reload a second after the last of them (on the boot clock); `events` and
// `isAvailable` notify only when they really change. Main thread only; the reads run on the
// calendars' worker and their answers come back later.

#include "nalto/calendar/calendar_event.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class CalendarService;

namespace platform::clock {
class Clock;
class Timer;
} // namespace platform::clock

class TodayCalendar : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<CalendarEvent> events READ events NOTIFY eventsChanged)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY isAvailableChanged)
public:
    static constexpr int debounceMs = 1000;

    // Where and what to read.
    struct Source {
        CalendarService* service = nullptr;
        bool enabled = false; // the "calendarMatching" setting
        QDateTime day;        // the first moment of the day to show
    };

    // Follows `changes` (the app's calendar service): a change of its calendars reloads a second later,
    // the user's answer to the access question at once.
    TodayCalendar(CalendarService& changes, platform::clock::Clock& clock, QObject* parent = nullptr);
    ~TodayCalendar() override;

    const QList<CalendarEvent>& events() const { return m_events; }
    bool isAvailable() const { return m_available; }

    // Set by the app whenever the day or the setting changes, before it reloads; none until then.
    void setSource(std::optional<Source> source) { m_source = std::move(source); }
    // Reads the day's events now: from the day's first moment to the same time a calendar day later
    // in the host's zone; they are published when the read answers, unless another reload came
    // meanwhile. Without a source, with matching off or without access it empties the list at once.
    void reload();
    // A reload a second from now, replacing any asked for before.
    void scheduleReload();

signals:
    void eventsChanged();
    void isAvailableChanged();

private:
    void setAvailable(bool available);
    void setEvents(QList<CalendarEvent> events);

    std::optional<Source> m_source;
    std::unique_ptr<platform::clock::Timer> m_debounce;
    QList<CalendarEvent> m_events;
    bool m_available = false;
    quint64 m_reloads = 0; // the latest reload; only its read's answer counts
};
