// The go-to-date popover's month: rows of seven day cells and the weekday header, over ICU's
// Gregorian calendar with first weekdays 1, 2 and 7.

#include "nalto/calendar/month_grid.h"

#include <gtest/gtest.h>

namespace {

MonthGrid::Calendar calendar(int firstWeekday, const char* zone = "UTC")
{
    MonthGrid::Calendar c;
    c.zone = QTimeZone(zone);
    c.locale = "en_US";
    c.firstWeekday = firstWeekday;
    return c;
}

struct Shape {
    int leading = 0;
    int trailing = 0;
    int days = 0;
    size_t rows = 0;
};

Shape shapeOf(const std::vector<MonthGrid::Week>& weeks)
{
    Shape shape;
    shape.rows = weeks.size();
    bool seenDay = false;
    for (const MonthGrid::Week& week : weeks)
        for (const MonthGrid::Cell& cell : week) {
            if (cell) {
                ++shape.days;
                seenDay = true;
                shape.trailing = 0;
            } else if (!seenDay) {
                ++shape.leading;
            } else {
                ++shape.trailing;
            }
        }
    return shape;
}

struct GridCase {
    const char* what;
    int year;
    int month;
    int firstWeekday;
    Shape shape;
};

class Grid : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grid, HasTheMonthsLeadingAndTrailingCellsAndRows)
{
    const GridCase& c = GetParam();
    const QDateTime moment(QDate(c.year, c.month, 15), QTime(12, 0), QTimeZone::utc());
    const std::vector<MonthGrid::Week> weeks = MonthGrid::weeks(moment, calendar(c.firstWeekday));
    const Shape shape = shapeOf(weeks);
    EXPECT_EQ(shape.leading, c.shape.leading);
    EXPECT_EQ(shape.trailing, c.shape.trailing);
    EXPECT_EQ(shape.days, c.shape.days);
    EXPECT_EQ(shape.rows, c.shape.rows);
    // Every day stands in the column of its weekday.
    for (const MonthGrid::Week& week : weeks)
        for (int column = 0; column < 7; ++column)
            if (week[column]) {
                const int weekday = week[column]->date().dayOfWeek() % 7 + 1; // 1 = Sunday
                EXPECT_EQ(weekday, (c.firstWeekday - 1 + column) % 7 + 1);
            }
}

INSTANTIATE_TEST_SUITE_P(Cases, Grid,
                         ::testing::Values(GridCase{"feb2026sunday", 2026, 2, 1, {0, 0, 28, 4}},
                                           GridCase{"feb2026monday", 2026, 2, 2, {6, 1, 28, 5}},
                                           GridCase{"feb2027monday", 2027, 2, 2, {0, 0, 28, 4}},
                                           GridCase{"feb2027sunday", 2027, 2, 1, {1, 6, 28, 5}},
                                           GridCase{"aug2026sunday", 2026, 8, 1, {6, 5, 31, 6}},
                                           GridCase{"aug2026monday", 2026, 8, 2, {5, 6, 31, 6}},
                                           GridCase{"may2026monday", 2026, 5, 2, {4, 0, 31, 5}},
                                           GridCase{"may2026sunday", 2026, 5, 1, {5, 6, 31, 6}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(GridDays, StayOnTheirOwnDayAcrossAClockChange)
{
    const QTimeZone berlin("Europe/Berlin");
    const std::vector<MonthGrid::Week> weeks =
        MonthGrid::weeks(QDateTime(QDate(2026, 3, 10), QTime(9, 0), berlin), calendar(2, "Europe/Berlin"));
    int day = 0;
    for (const MonthGrid::Week& week : weeks)
        for (const MonthGrid::Cell& cell : week)
            if (cell) {
                ++day;
                const QDateTime local = cell->toTimeZone(berlin);
                EXPECT_EQ(local.date(), QDate(2026, 3, day));
                EXPECT_EQ(local.time(), QTime(0, 0)) << "day " << day;
            }
    EXPECT_EQ(day, 31);
}

TEST(GridDays, TheFirstAndLastMomentOfAMonthGiveTheSameGrid)
{
    const QTimeZone berlin("Europe/Berlin");
    const MonthGrid::Calendar cal = calendar(2, "Europe/Berlin");
    const QDateTime first(QDate(2026, 3, 1), QTime(0, 0), berlin);
    const QDateTime last = QDateTime(QDate(2026, 4, 1), QTime(0, 0), berlin).addMSecs(-1);
    const std::vector<MonthGrid::Week> a = MonthGrid::weeks(first, cal);
    EXPECT_EQ(a, MonthGrid::weeks(last, cal));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back()[1], QDateTime(QDate(2026, 3, 31), QTime(0, 0), berlin)) << "31 March is a Tuesday";
}

TEST(WeekdayHeader, StartsWithTheFirstWeekday)
{
    struct Case {
        int firstWeekday;
        QStringList header;
    };
    for (const Case& c : {Case{1, {"S", "M", "T", "W", "T", "F", "S"}}, Case{2, {"M", "T", "W", "T", "F", "S", "S"}},
                          Case{7, {"S", "S", "M", "T", "W", "T", "F"}}}) {
        SCOPED_TRACE(c.firstWeekday);
        EXPECT_EQ(MonthGrid::weekdayHeader(calendar(c.firstWeekday)), c.header);
    }
    // Another locale's symbols, so the list comes from its names and not from a fixed table.
    MonthGrid::Calendar german = calendar(2);
    german.locale = "de_DE";
    EXPECT_EQ(MonthGrid::weekdayHeader(german), (QStringList{"M", "D", "M", "D", "F", "S", "S"}));
}

} // namespace
