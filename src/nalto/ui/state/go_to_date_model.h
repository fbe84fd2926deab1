#pragma once
// The Go to Date popover without its widgets: one month of the user's calendar as a table of seven
// columns (a row per week, a day's first moment in each day cell), the counts of meetings per day, the
// keyboard-focused day, the day under the pointer, the month title and the caption line, and what each
// key and click does. The displayed month never goes before the month of the earliest meeting nor past
// today's month, and the focus never passes today. A pick hands back the day or month filter; a pick of
// a day or month without meetings asks for the alert sound instead. Made afresh for each opening from
// the counts, today and the day to open on. A day cell is enabled when the day has meetings or holds
// the focus, and selected while it holds the focus. Main thread; Qt Core and ICU only.

#include "nalto/calendar/month_grid.h"
#include "nalto/search/meeting_date_filter.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

namespace nalto::ui {

// The meetings of each day: the day's first moment in the user's calendar, and how many meetings
// started on it; only days with meetings are present.
using DayCounts = QHash<QDateTime, int>;

// Counts meeting starts by day in the calendar. The starts may come in any order; runs of the same day
// (a list sorted by time) cost one calendar step per day.
DayCounts countMeetingsByDay(const std::vector<QDateTime>& starts, const MonthGrid::Calendar& calendar);

// " · 1 meeting", " · No meetings", " · 12 meetings".
QString meetingCountSuffix(int count);

class GoToDateModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        DayRole = Qt::UserRole + 1, // QDateTime, the day's first moment; invalid for an empty cell
        CountRole,                  // int, the day's meetings
        IsTodayRole,                // bool
        IsFocusedRole,              // bool, the keyboard-focused day
    };

    // What a key or a pick comes to: whether the popover answered the key (an ignored key goes on to
    // the window), the filter to hand to the dashboard, and whether to sound the alert.
    struct Outcome {
        bool handled = true;
        std::optional<MeetingDateFilter> pick;
        bool beep = false;
    };

    // `today` and `openOn` are any moments of those days.
    GoToDateModel(DayCounts counts, const QDateTime& today, const QDateTime& openOn, MonthGrid::Calendar calendar,
                  QObject* parent = nullptr);
    ~GoToDateModel() override;

    // --- The state.
    const QDateTime& month() const { return m_month; }
    const QDateTime& focused() const { return m_focused; }
    const std::optional<QDateTime>& hovered() const { return m_hovered; }
    bool hoveringMonth() const { return m_hoveringMonth; }
    const QDateTime& today() const { return m_today; }
    int count(const QDateTime& day) const { return m_counts.value(day, 0); }
    // The meetings of the displayed month.
    int monthTotal() const { return m_monthTotal; }
    // The month of the earliest meeting (today's without meetings), and today's month.
    const QDateTime& earliestMonth() const { return m_earliest; }
    const QDateTime& latestMonth() const { return m_latest; }
    bool canStepBack() const { return m_month > m_earliest; }
    bool canStepForward() const { return m_month < m_latest; }
    const std::vector<MonthGrid::Week>& weeks() const { return m_weeks; }
    // The very short weekday names over the columns, the calendar's first weekday first.
    QStringList weekdayHeader() const;
    // The cell of the day, invalid when the displayed month does not hold it.
    QModelIndex indexOf(const QDateTime& day) const;

    // --- Texts.
    // "March 2026": the month title and the start of the month caption.
    QString monthTitle() const;
    // "No meetings this month", or "Show all of March (M)".
    QString monthHelp() const;
    // "Thursday, March 26 · 2 meetings".
    QString dayCaption(const QDateTime& day) const;
    // "March 2026 · 5 meetings".
    QString monthCaption() const;
    // The caption line: the month's while the pointer is over the title, else the hovered day's, else
    // the focused day's.
    QString caption() const;

    // --- What the user does.
    Outcome key(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    Outcome pickDay(const QDateTime& day);
    Outcome pickMonth();
    void showToday();
    // The previous and next month buttons: the displayed month moves, the focused day stays.
    void stepMonth(int months);
    // The pointer entered or left a day cell, or the month title.
    void enterDay(const QDateTime& day);
    void leaveDay(const QDateTime& day);
    void setHoveringMonth(bool hovering);

    // QAbstractTableModel.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The month, the focus, the hover or a text changed: the header and the caption follow.
    void changed();

private:
    QDateTime startOfDay(const QDateTime& moment) const;
    QDateTime monthStart(const QDateTime& moment) const;
    std::optional<QDateTime> added(const QDateTime& moment, UCalendarDateFields field, int amount) const;
    QString format(const icu::SimpleDateFormat* format, const QDateTime& moment) const;
    void show(const QDateTime& day);
    void setMonth(const QDateTime& month);
    bool moveDays(int days);
    bool moveMonths(int months);

    DayCounts m_counts;
    MonthGrid::Calendar m_calendarSpec;
    std::unique_ptr<icu::Calendar> m_calendar;
    icu::Locale m_locale;
    std::unique_ptr<icu::SimpleDateFormat> m_dayNumber, m_dayName, m_monthYear, m_monthName;
    QDateTime m_today;
    QDateTime m_earliest;
    QDateTime m_latest;
    QDateTime m_month;
    int m_monthTotal = 0;
    QDateTime m_focused;
    std::optional<QDateTime> m_hovered;
    bool m_hoveringMonth = false;
    std::vector<MonthGrid::Week> m_weeks;
};

} // namespace nalto::ui
