#pragma once
// One line naming the user's next call of the day with its start time, at the top of the dashboard's
// sidebar with a divider under it. From ten minutes before a call with a join link it reads "Join" and
// opens the link; otherwise a click shows the call on the Today page. Without a next call it takes no
// space. It recomputes only when its content can change (the join window opens or closes, the call
// starts), sleeping on the boot clock at least a second at a time, and at once when today's events
// change or it is shown again; while hidden it sleeps not at all. Main thread.

#include "nalto/calendar/calendar_event.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QAbstractButton;
class TodayCalendar;

namespace platform::clock {
class Clock;
class Timer;
} // namespace platform::clock

namespace nalto::ui {

class DashboardState;
class ElidedLabel;

class NextMeetingStrip : public QWidget {
    Q_OBJECT
public:
    // Opens a web link; false when it could not.
    using OpenURL = std::function<bool(const QUrl& url)>;

    // `openURL` defaults to the desktop's browser or meeting app.
    NextMeetingStrip(DashboardState& dashboard, TodayCalendar& calendar, platform::clock::Clock& clock,
                     OpenURL openURL = {}, QWidget* parent = nullptr);
    ~NextMeetingStrip() override;

    // Shows Today with the event in focus: the selection first (a history step), then the event, since
    // the selection clears the focused event whenever it leaves Today.
    static void selectToday(DashboardState& dashboard, const CalendarEvent& event);

    const std::optional<CalendarEvent>& next() const { return m_next; }
    bool isJoinable() const { return m_joinable; }
    // What the strip shows now, for tests: "Join: Title" or "Next: Title", the start time, the symbol.
    QString text() const;
    QString timeText() const;
    QString symbol() const;
    QAbstractButton* button() const { return m_button; }

    // What a click does: opens the join link while joinable, else shows the call on Today.
    void activate();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void recompute();
    void draw();

    DashboardState& m_dashboard;
    TodayCalendar& m_calendar;
    platform::clock::Clock& m_clock;
    OpenURL m_openURL;
    std::unique_ptr<platform::clock::Timer> m_wake;
    std::optional<CalendarEvent> m_next;
    bool m_joinable = false;
    QString m_text;

    QWidget* m_content;
    QAbstractButton* m_button;
    QLabel* m_symbol;
    ElidedLabel* m_title;
    QLabel* m_time;
};

} // namespace nalto::ui
