#pragma once
// The Go to Date popover: a pop-up frame 264 px wide that the dashboard opens under its "Go to Date"
// toolbar button. Top to bottom: the month title (a button that picks the whole month) with the
// previous month, "Today" and next month buttons; the day grid, a table of seven columns under the
// weekday header whose day cells are accessible cells named by their caption, the focused one
// selected; and the caption line. The grid takes the keyboard focus when the popover shows. A pick
// goes to the dashboard, which closes the popover; a pick without meetings sounds the alert instead.
// The state and the texts are the GoToDateModel's. Main thread.

#include "nalto/ui/state/go_to_date_model.h"

#include <QFrame>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QTableView;
class QToolButton;

namespace nalto::ui {
class ElidedLabel;
class RowButton;
} // namespace nalto::ui

namespace nalto::ui {

class GoToDatePopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 264;

    struct Actions {
        // Takes the user's choice (the dashboard closes the popover).
        std::function<void(const MeetingDateFilter&)> pick;
        // The alert sound; none: QApplication::beep().
        std::function<void()> beep = {};
    };

    // `today` and `openOn` are moments of those days in `calendar`.
    GoToDatePopover(ui::DayCounts counts, const QDateTime& today, const QDateTime& openOn,
                    MonthGrid::Calendar calendar, Actions actions, QWidget* parent = nullptr);
    ~GoToDatePopover() override;

    // Shows the popover with its top-left corner at the global point, kept on the screen.
    void popUp(const QPoint& topLeft);

    ui::GoToDateModel& model() const { return *m_model; }
    QTableView* grid() const;
    QAbstractButton* monthButton() const;
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* todayButton() const { return m_today; }
    QToolButton* nextButton() const { return m_next; }
    QLabel* monthLabel() const;
    QString caption() const;

signals:
    // The popover went away (a pick, a click outside, Esc).
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void follow(const ui::GoToDateModel::Outcome& outcome);

    ui::GoToDateModel* m_model;
    Actions m_actions;
    ui::RowButton* m_month = nullptr;
    ui::ElidedLabel* m_monthLabel = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_today = nullptr;
    QToolButton* m_next = nullptr;
    QWidget* m_weekdays = nullptr;
    QTableView* m_grid = nullptr;
    ui::ElidedLabel* m_caption = nullptr;
    QHBoxLayout* m_header = nullptr;
};

} // namespace nalto::ui
