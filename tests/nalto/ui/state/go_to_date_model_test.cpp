// The Go to Date popover's month without widgets, over ICU's Gregorian calendar in en_US with Sunday
// and Monday as the first weekday: the weeks and the header, the bounds of the month and the focus,
// the captions and the month title, the hover rule, the picks and their alert sound, and the counting
// of meetings by day in the user's time zone.

#include "nalto/ui/state/go_to_date_model.h"

#include <QAbstractItemModelTester>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace nalto::ui;

namespace {

constexpr int sunday = 1;
constexpr int monday = 2;

MonthGrid::Calendar calendar(int firstWeekday, const char* zone = "UTC")
{
    MonthGrid::Calendar c;
    c.zone = QTimeZone(zone);
    c.locale = "en_US";
    c.firstWeekday = firstWeekday;
    return c;
}

QDateTime day(int year, int month, int dayOfMonth, const char* zone = "UTC")
{
    return QDateTime(QDate(year, month, dayOfMonth), QTime(0, 0), QTimeZone(zone));
}

DayCounts counts(std::initializer_list<std::pair<QDateTime, int>> days)
{
    DayCounts made;
    for (const auto& [d, n] : days)
        made.insert(d, n);
    return made;
}

std::unique_ptr<GoToDateModel> model(DayCounts c, const QDateTime& today, const QDateTime& openOn,
                                     int firstWeekday = sunday)
{
    auto made = std::make_unique<GoToDateModel>(std::move(c), today.addSecs(9 * 3600), openOn.addSecs(3600),
                                                calendar(firstWeekday));
    new QAbstractItemModelTester(made.get(), QAbstractItemModelTester::FailureReportingMode::Warning, made.get());
    return made;
}

GoToDateModel::Outcome press(GoToDateModel& m, Qt::Key key, Qt::KeyboardModifiers modifiers = {},
                             const QString& text = {})
{
    return m.key(key, modifiers, text);
}

struct ShapeCase {
    const char* what;
    QDate month;
    int firstWeekday;
    int rows;
    int leading;
    QString firstHeader;
};

class MonthShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MonthShape, HasItsWeeksAndHeader)
{
    const ShapeCase& c = GetParam();
    const QDateTime first = day(c.month.year(), c.month.month(), 1);
    auto m = model({}, day(2030, 1, 1), first, c.firstWeekday);
    EXPECT_EQ(m->rowCount(), c.rows);
    EXPECT_EQ(m->columnCount(), 7);
    EXPECT_EQ(m->indexOf(first), m->index(0, c.leading));
    for (int column = 0; column < c.leading; ++column)
        EXPECT_EQ(m->flags(m->index(0, column)), Qt::NoItemFlags);
    EXPECT_EQ(m->weekdayHeader().value(0), c.firstHeader);
    EXPECT_EQ(m->weekdayHeader().size(), 7);
    EXPECT_EQ(m->data(m->indexOf(first), Qt::DisplayRole).toString(), "1");
}

INSTANTIATE_TEST_SUITE_P(
    GoToDate, MonthShape,
    ::testing::Values(
        // February 2026 begins on a Sunday, February 2021 on a Monday: 28 days in exactly four weeks.
        ShapeCase{"28 days from Sunday", QDate(2026, 2, 1), sunday, 4, 0, "S"},
        ShapeCase{"28 days from Monday", QDate(2021, 2, 1), monday, 4, 0, "M"},
        // August 2026 begins on a Saturday, March 2026 on a Sunday: the last weekday of each week.
        ShapeCase{"31 days from Saturday", QDate(2026, 8, 1), sunday, 6, 6, "S"},
        ShapeCase{"31 days from Sunday, Monday first", QDate(2026, 3, 1), monday, 6, 6, "M"},
        ShapeCase{"Monday first counts blanks from Monday", QDate(2026, 2, 1), monday, 5, 6, "M"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(GoToDate, WithoutMeetingsStaysInTodaysMonthAndEveryPickBeeps)
{
    const QDateTime today = day(2026, 3, 26);
    auto m = model({}, today, today);
    EXPECT_EQ(m->earliestMonth(), day(2026, 3, 1));
    EXPECT_EQ(m->latestMonth(), day(2026, 3, 1));
    EXPECT_FALSE(m->canStepBack());
    EXPECT_FALSE(m->canStepForward());
    EXPECT_EQ(m->monthTotal(), 0);
    EXPECT_EQ(m->monthHelp(), "No meetings this month");
    // No day can be picked; only the focused one is enabled, so that it can show as selected.
    for (int row = 0; row < m->rowCount(); ++row)
        for (int column = 0; column < 7; ++column) {
            const QModelIndex cell = m->index(row, column);
            EXPECT_EQ(m->flags(cell).testFlag(Qt::ItemIsEnabled), cell == m->indexOf(today)) << row << "," << column;
            EXPECT_EQ(m->data(cell, GoToDateModel::CountRole).toInt(), 0);
        }

    const auto month = press(*m, Qt::Key_M, {}, "m");
    EXPECT_TRUE(month.handled && month.beep && !month.pick);
    const auto enter = press(*m, Qt::Key_Return);
    EXPECT_TRUE(enter.handled && enter.beep && !enter.pick);

    // The arrows still move the focus inside the month, up to today.
    EXPECT_TRUE(press(*m, Qt::Key_Left).handled);
    EXPECT_EQ(m->focused(), day(2026, 3, 25));
    EXPECT_TRUE(press(*m, Qt::Key_Up).handled);
    EXPECT_EQ(m->focused(), day(2026, 3, 18));
    press(*m, Qt::Key_Up);
    press(*m, Qt::Key_Up);
    press(*m, Qt::Key_Up);
    EXPECT_EQ(m->focused(), day(2026, 3, 4)) << "February is before the earliest month";
    EXPECT_FALSE(press(*m, Qt::Key_Left).beep);
}

TEST(GoToDate, TheMonthTitleCaptionsAndHelpTellTheCounts)
{
    const QDateTime today = day(2026, 3, 26);
    auto m = model(counts({{day(2026, 3, 2), 1}, {day(2026, 3, 12), 12}, {day(2026, 2, 3), 4}}), today, today);
    EXPECT_EQ(m->monthTitle(), "March 2026");
    EXPECT_EQ(m->monthTotal(), 13);
    EXPECT_EQ(m->monthHelp(), "Show all of March (M)");
    EXPECT_EQ(m->monthCaption(), "March 2026 · 13 meetings");
    EXPECT_EQ(m->dayCaption(day(2026, 3, 2)), "Monday, March 2 · 1 meeting");
    EXPECT_EQ(m->dayCaption(day(2026, 3, 12)), "Thursday, March 12 · 12 meetings");
    EXPECT_EQ(m->dayCaption(day(2026, 3, 13)), "Friday, March 13 · No meetings");
    EXPECT_EQ(m->caption(), "Thursday, March 26 · No meetings");
    const QModelIndex busy = m->indexOf(day(2026, 3, 12));
    EXPECT_EQ(m->data(busy, Qt::AccessibleTextRole).toString(), "Thursday, March 12 · 12 meetings");
    EXPECT_EQ(m->flags(busy), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_TRUE(m->data(m->indexOf(today), GoToDateModel::IsTodayRole).toBool());
    EXPECT_TRUE(m->data(m->indexOf(today), GoToDateModel::IsFocusedRole).toBool());

    m->setHoveringMonth(true);
    EXPECT_EQ(m->caption(), "March 2026 · 13 meetings");
    m->setHoveringMonth(false);
    m->stepMonth(-1);
    EXPECT_EQ(m->monthTitle(), "February 2026");
    EXPECT_EQ(m->monthTotal(), 4);
    EXPECT_FALSE(m->canStepBack());
    EXPECT_TRUE(m->canStepForward());
}

TEST(GoToDate, AnEnterBeforeTheLastLeaveKeepsTheNewDay)
{
    const QDateTime today = day(2026, 3, 26);
    auto m = model(counts({{day(2026, 3, 2), 1}}), today, today);
    m->enterDay(day(2026, 3, 2));
    m->enterDay(day(2026, 3, 3));
    m->leaveDay(day(2026, 3, 2));
    EXPECT_EQ(m->caption(), "Tuesday, March 3 · No meetings");
    m->leaveDay(day(2026, 3, 3));
    EXPECT_EQ(m->caption(), "Thursday, March 26 · No meetings");
}

TEST(GoToDate, APickHandsTheDayOrMonthFilterAndAnEmptyOneBeeps)
{
    const QDateTime today = day(2026, 3, 26);
    auto m = model(counts({{day(2026, 3, 12), 2}}), today, day(2026, 3, 12));
    const auto picked = press(*m, Qt::Key_Space);
    EXPECT_FALSE(picked.beep);
    EXPECT_EQ(picked.pick, MeetingDateFilter::dayOf(2026, 3, 12));
    EXPECT_EQ(m->pickDay(day(2026, 3, 13)).beep, true);
    EXPECT_EQ(press(*m, Qt::Key_M, Qt::ShiftModifier, "M").pick, MeetingDateFilter::monthOf(2026, 3));
}

TEST(GoToDate, CountsMeetingsByDayInTheUsersZone)
{
    const MonthGrid::Calendar berlin = calendar(monday, "Europe/Berlin");
    const QTimeZone utc = QTimeZone::utc();
    // Newest first, as the list keeps them; 23:30 UTC in March is already the next day in Berlin.
    const std::vector<QDateTime> starts = {
        QDateTime(QDate(2026, 3, 26), QTime(23, 30), utc), QDateTime(QDate(2026, 3, 26), QTime(12, 0), utc),
        QDateTime(QDate(2026, 3, 26), QTime(8, 0), utc), QDateTime(QDate(2026, 3, 1), QTime(9, 0), utc),
        QDateTime(QDate(2026, 3, 26), QTime(7, 0), utc)};
    const DayCounts made = countMeetingsByDay(starts, berlin);
    EXPECT_EQ(made.size(), 3);
    EXPECT_EQ(made.value(day(2026, 3, 27, "Europe/Berlin")), 1);
    EXPECT_EQ(made.value(day(2026, 3, 26, "Europe/Berlin")), 3);
    EXPECT_EQ(made.value(day(2026, 3, 1, "Europe/Berlin")), 1);
}

TEST(GoToDate, CountSuffixes)
{
    EXPECT_EQ(meetingCountSuffix(0), " · No meetings");
    EXPECT_EQ(meetingCountSuffix(1), " · 1 meeting");
    EXPECT_EQ(meetingCountSuffix(12), " · 12 meetings");
}

} // namespace
