#pragma once
// Today's agenda fed straight from the store: the meetings that started on the day of `now`, by start,
// each copied for the agenda, joined with the day's calendar events into rows. The copies are made
// again after the recorder changes stored meetings (its revision), when the day changes and when asked;
// the rows are joined at every call, so they follow the minute. Main thread, like the store.

#include "nalto/calendar/today_agenda.h"

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

class TodayCalendar;

namespace objectstore {
class Context;
}

namespace nalto::dashboard {

class RecordingControl;

class TodayFeed : public QObject {
    Q_OBJECT
public:
    struct Sources {
        objectstore::Context& store;
        TodayCalendar& calendar;
        RecordingControl& recorder;
        std::function<QString()> userName; // the name "@ME" stands for, never empty
        std::function<QTimeZone()> zone;   // the host's zone, read afresh
    };
    explicit TodayFeed(Sources sources, QObject* parent = nullptr);

    // The day's rows at `now`.
    std::vector<TodayAgenda::Item> items(const QDateTime& now);
    // The copies of the day's meetings as last read.
    const std::vector<AgendaSession>& sessions() const { return m_sessions; }
    // Forgets the copies; the next items() reads the store again.
    void invalidate();

signals:
    // What items() gives may have changed: the store or the day's events changed.
    void changed();

private:
    void readStore(const QDate& day, const QTimeZone& zone);

    Sources m_sources;
    std::vector<AgendaSession> m_sessions;
    std::optional<QDate> m_day; // the day the copies are of; none when they must be read
};

} // namespace nalto::dashboard
