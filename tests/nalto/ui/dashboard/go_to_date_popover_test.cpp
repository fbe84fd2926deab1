// The Go to Date popover, offscreen, driven with real key events on its day grid and clicks on its
// buttons, in en_US calendars whose weeks start on Sunday and on Monday: the bounds of the focus and
// the month, Ctrl's month steps, the letter keys and what they leave to the window, the selected
// cell, the picks and the alert sound.

#include "nalto/ui/dashboard/go_to_date_popover.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::DayCounts;
using nalto::ui::GoToDateModel;

namespace {

QDateTime day(int year, int month, int dayOfMonth)
{
    return QDateTime(QDate(year, month, dayOfMonth), QTime(0, 0), QTimeZone::utc());
}

// Counts the key presses that the popover leaves to the window (they reach the popover frame).
class PassedOn : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The modifier keys' own presses go on to the window too; they are not counted.
        static const QList<int> modifiers{Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta};
        if (event->type() == QEvent::KeyPress && !modifiers.contains(static_cast<QKeyEvent*>(event)->key()))
            keys << static_cast<QKeyEvent*>(event)->key();
        return false;
    }
    QList<int> keys;
};

class Popover : public ::testing::TestWithParam<int> {
protected:
    void open(DayCounts counts, const QDateTime& today, const QDateTime& openOn)
    {
        MonthGrid::Calendar calendar;
        calendar.zone = QTimeZone::utc();
        calendar.locale = "en_US";
        calendar.firstWeekday = GetParam();
        popover = std::make_unique<GoToDatePopover>(
            std::move(counts), today.addSecs(10 * 3600), openOn, calendar,
            GoToDatePopover::Actions{[this](const MeetingDateFilter& filter) { picks.push_back(filter); },
                                     [this] { ++beeps; }});
        popover->installEventFilter(&passedOn);
        popover->popUp(QPoint(20, 20));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
        ASSERT_TRUE(popover->grid()->hasFocus()) << "the grid takes the focus when the popover opens";
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(popover->grid(), key, modifiers); }
    // A letter as typed, with its text: Caps Lock gives "T" without Shift.
    void type(char letter, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(popover->grid(), letter, modifiers);
    }
    const QDateTime& focused() const { return popover->model().focused(); }
    const QDateTime& month() const { return popover->model().month(); }
    // The cells the grid marks selected (as the accessibility bridge asks, days without meetings too).
    QModelIndexList selected() const
    {
        QModelIndexList cells;
        const auto& model = popover->model();
        for (int row = 0; row < model.rowCount(); ++row)
            for (int column = 0; column < 7; ++column)
                if (popover->grid()->selectionModel()->isSelected(model.index(row, column)))
                    cells << model.index(row, column);
        return cells;
    }

    PassedOn passedOn;
    std::vector<MeetingDateFilter> picks;
    int beeps = 0;
    std::unique_ptr<GoToDatePopover> popover;
};

TEST_P(Popover, WithoutMeetingsEverythingIsDisabledAndPicksBeep)
{
    const QDateTime today = day(2026, 3, 26);
    open({}, today, today);
    EXPECT_EQ(popover->width(), GoToDatePopover::popoverWidth);
    EXPECT_FALSE(popover->previousButton()->isEnabled());
    EXPECT_FALSE(popover->nextButton()->isEnabled());
    EXPECT_FALSE(popover->monthButton()->isEnabled());
    EXPECT_EQ(popover->monthButton()->toolTip(), "No meetings this month");
    EXPECT_EQ(popover->monthButton()->accessibleName(), "March 2026");
    EXPECT_EQ(selected(), QModelIndexList{popover->model().indexOf(today)});
    // A click on a day without meetings does nothing, focused or not.
    for (const QDateTime& clicked : {today, day(2026, 3, 20)}) {
        const QModelIndex cell = popover->model().indexOf(clicked);
        QTest::mouseClick(popover->grid()->viewport(), Qt::LeftButton, {}, popover->grid()->visualRect(cell).center());
    }
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(selected(), QModelIndexList{popover->model().indexOf(today)});

    type('m');
    key(Qt::Key_Return);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(picks.empty());
    key(Qt::Key_Left);
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), day(2026, 3, 18));
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), day(2026, 3, 25)) << "never past today";
    EXPECT_TRUE(passedOn.keys.isEmpty());
    EXPECT_EQ(beeps, 2);
}

TEST_P(Popover, OnTodayRightAndDownStayAndCtrlRightLandsOnToday)
{
    const QDateTime today = day(2026, 3, 26);
    open({{day(2026, 1, 5), 1}}, today, today);
    key(Qt::Key_Right);
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), today);
    EXPECT_TRUE(passedOn.keys.isEmpty()) << "refused moves are still the popover's keys";

    // A month after February 27 is after today: the focus stops on today.
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(focused(), day(2026, 2, 26));
    key(Qt::Key_Right);
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(focused(), today);
    EXPECT_EQ(month(), day(2026, 3, 1));
    ASSERT_EQ(selected().size(), 1);
    EXPECT_EQ(selected().front(), popover->model().indexOf(today));
}

struct MonthStep {
    QDateTime today;
    QDateTime landsOn;
};

TEST_P(Popover, CtrlRightFromJanuary31StopsAtTheEndOfFebruaryOrToday)
{
    for (const MonthStep& step : {MonthStep{day(2026, 3, 26), day(2026, 2, 28)}, MonthStep{day(2028, 3, 1), day(2028, 2, 29)},
                                  MonthStep{day(2026, 2, 10), day(2026, 2, 10)},
                                  MonthStep{day(2026, 1, 31), day(2026, 1, 31)}}) {
        SCOPED_TRACE(step.today.toString(Qt::ISODate).toStdString());
        const int year = step.today.date().year();
        open({{day(year, 1, 2), 1}}, step.today, day(year, 1, 31));
        passedOn.keys.clear();
        key(Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(focused(), step.landsOn);
        EXPECT_TRUE(passedOn.keys.isEmpty());
    }
}

TEST_P(Popover, TAndMTakeShiftOrCapsLockAndLeaveOtherModifiersToTheWindow)
{
    const QDateTime today = day(2026, 3, 26);
    open({{day(2026, 1, 5), 1}, {day(2026, 3, 3), 2}}, today, day(2026, 1, 5));
    type('t', Qt::ShiftModifier);
    EXPECT_EQ(focused(), today);
    key(Qt::Key_Left, Qt::ControlModifier);
    type('T'); // Caps Lock
    EXPECT_EQ(focused(), today);
    key(Qt::Key_Left, Qt::ControlModifier);
    type('t', Qt::ControlModifier);
    type('t', Qt::AltModifier);
    type('m', Qt::ControlModifier);
    EXPECT_EQ(focused(), day(2026, 2, 26));
    EXPECT_EQ(passedOn.keys, (QList<int>{Qt::Key_T, Qt::Key_T, Qt::Key_M}));
    EXPECT_TRUE(picks.empty());

    // February has no meetings: m beeps; March has: M picks it.
    type('m');
    EXPECT_EQ(beeps, 1);
    key(Qt::Key_Right, Qt::ControlModifier);
    type('M');
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks.front(), MeetingDateFilter::monthOf(2026, 3));
    EXPECT_EQ(beeps, 1);
}

TEST_P(Popover, NextLeavesTheFocusedDayAndTheNextArrowBringsItBack)
{
    const QDateTime today = day(2026, 3, 26);
    open({{day(2026, 1, 5), 1}, {day(2026, 2, 10), 3}}, today, day(2026, 2, 10));
    EXPECT_EQ(selected().size(), 1);
    QTest::mouseClick(popover->nextButton(), Qt::LeftButton);
    EXPECT_EQ(month(), day(2026, 3, 1));
    EXPECT_EQ(focused(), day(2026, 2, 10));
    EXPECT_TRUE(selected().isEmpty()) << "no cell of March is focused";
    EXPECT_EQ(popover->caption(), "Tuesday, February 10 · 3 meetings");
    EXPECT_FALSE(popover->nextButton()->isEnabled());
    key(Qt::Key_Left);
    EXPECT_EQ(focused(), day(2026, 2, 9));
    EXPECT_EQ(month(), day(2026, 2, 1));
    QTest::mouseClick(popover->previousButton(), Qt::LeftButton);
    EXPECT_EQ(month(), day(2026, 1, 1));
    EXPECT_FALSE(popover->previousButton()->isEnabled());
    QTest::mouseClick(popover->todayButton(), Qt::LeftButton);
    EXPECT_EQ(focused(), today);
    EXPECT_EQ(month(), day(2026, 3, 1));
}

TEST_P(Popover, ReturnSpaceAndAClickPickADayWithMeetings)
{
    const QDateTime today = day(2026, 3, 26);
    open({{day(2026, 3, 24), 1}, {day(2026, 3, 25), 2}}, today, today);
    key(Qt::Key_Space);
    EXPECT_EQ(beeps, 1);
    key(Qt::Key_Left);
    key(Qt::Key_Return);
    key(Qt::Key_Left);
    key(Qt::Key_Space);
    const QModelIndex cell = popover->model().indexOf(day(2026, 3, 25));
    QTest::mouseClick(popover->grid()->viewport(), Qt::LeftButton, {}, popover->grid()->visualRect(cell).center());
    // A click on a day without meetings does nothing at all.
    const QModelIndex empty = popover->model().indexOf(day(2026, 3, 20));
    QTest::mouseClick(popover->grid()->viewport(), Qt::LeftButton, {}, popover->grid()->visualRect(empty).center());
    EXPECT_EQ(picks, (std::vector<MeetingDateFilter>{MeetingDateFilter::dayOf(2026, 3, 25),
                                                     MeetingDateFilter::dayOf(2026, 3, 24),
                                                     MeetingDateFilter::dayOf(2026, 3, 25)}));
    EXPECT_EQ(beeps, 1);
    QTest::mouseClick(popover->monthButton(), Qt::LeftButton);
    EXPECT_EQ(picks.back(), MeetingDateFilter::monthOf(2026, 3));
    EXPECT_EQ(popover->monthButton()->toolTip(), "Show all of March (M)");
}

INSTANTIATE_TEST_SUITE_P(FirstWeekday, Popover, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Sunday" : "Monday"; });

} // namespace
