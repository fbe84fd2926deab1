#pragma once
// The dashboard's Today page: the day's calls and recordings as a list, and beside it (from 700 px of
// its own width) the selected row's details, else the call under way ("Now") or next ("Up next") with
// the day's action items, else the day's summary. Below 700 px (only where its host lets it be that
// narrow) the list stands alone, and a selected row's details take its place. The page owns no data: it asks `items` for the agenda at the minute it
// draws, redraws at every minute boundary (on the boot clock, so a wake redraws at once) and whenever
// its owner says the agenda changed. The selected row is the dashboard state's `todayEvent`; one that
// names a recording of the day (its identifier) turns into the row that holds it, and one that names
// nothing on the page is cleared.
// Main thread.

#include "nalto/calendar/today_agenda.h"
#include "nalto/ui/dashboard/today_details.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QListView;
class QStackedWidget;
class QStandardItemModel;
class QHBoxLayout;
class QVBoxLayout;

namespace platform::clock {
class Clock;
class Timer;
} // namespace platform::clock

namespace nalto::ui {

class DashboardState;
class RecordingControl;
class TodayRow;
class TodaySummary;

// The item the side column features: the first under way, else the first next; else none.
std::optional<TodayAgenda::Item> featuredItem(const std::vector<TodayAgenda::Item>& items);

class TodayView : public QWidget {
    Q_OBJECT
public:
    using Items = std::function<std::vector<TodayAgenda::Item>(const QDateTime& now)>;
    static constexpr int wideFrom = 700;
    // The height that keeps the list's first rows, the day's tally and its first action items in view.
    static constexpr int shortest = 420;

    TodayView(TodayDetails::Services services, Items items, LastTime lastTime, QWidget* parent = nullptr);
    ~TodayView() override;

    // Whether today's calendar events could be read (the list's footer says so when not).
    void setCalendarAvailable(bool available);
    // The agenda changed: draws again at the current minute.
    void refresh();
    // Opens the item's first recording; nothing for an item without one.
    void open(const TodayAgenda::Item& item);

    // Wide, and tall enough for the side column's tally and first action items: a window that holds
    // the page never squeezes it narrow.
    QSize minimumSizeHint() const override;

    // What the page shows, for tests.
    bool isWide() const { return m_wide; }
    QDateTime now() const { return m_now; }
    QString dateText() const;
    QString footerText() const;
    std::vector<TodayRow*> rows() const;
    QListView* list() const { return m_list; }
    // The side column's details (wide) or the details in place of the list (narrow); none otherwise.
    TodayDetails* details() const { return m_details; }
    TodaySummary* summary() const { return m_summary; }
    bool showsList() const;
    // Presses "Connect Calendar…".
    void connectCalendar();

signals:
    // "Connect Calendar…" was pressed; the page's owner connects the calendars.
    void connectCalendarRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draw();
    void fillList();
    void showSide();
    void upkeepSelection();
    void scheduleMinute();
    void primaryAction(const QModelIndex& index);
    // Opens the row of this id as the list holds it now; nothing when it is gone.
    void openItem(const QString& id);
    void selectionFromList();

    TodayDetails::Services m_services;
    Items m_items;
    LastTime m_lastTime;
    std::unique_ptr<platform::clock::Timer> m_minute;
    QDateTime m_now;
    bool m_wide = true;
    bool m_calendarAvailable = true;
    std::vector<TodayAgenda::Item> m_listItems;
    std::vector<TodayAgenda::Item> m_summaryItems;
    std::optional<QString> m_detailsCaption;
    bool m_detailsWithBack = false;
    bool m_syncingSelection = false;

    QStackedWidget* m_pages;
    QWidget* m_listPage;
    QWidget* m_listColumn;
    QLabel* m_date;
    QListView* m_list;
    QStandardItemModel* m_model;
    QWidget* m_divider;
    QWidget* m_side;
    QVBoxLayout* m_sideLayout;
    QWidget* m_narrowPage;
    QVBoxLayout* m_narrowLayout;
    TodayDetails* m_details = nullptr;
    TodaySummary* m_summary = nullptr;
    QWidget* m_footer = nullptr;
    QString m_footerText;
};

} // namespace nalto::ui
