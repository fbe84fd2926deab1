#include "nalto/model/time_format.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>
#include <unicode/timezone.h>

TEST(TimeFormat, ClockOffsets)
{
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},      {59.9, "00:59"},       {61, "01:01"}, {3599.9, "59:59"},
        {3600, "1:00:00"}, {45296, "12:34:56"},   {-5, "00:00"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(formatClock(seconds), expected) << seconds;
}

TEST(TimeFormat, Durations)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0 s"},       {0.4, "0 s"},      {-5, "0 s"},    {59.4, "59 s"},  {59.5, "1 min"},
        {119, "1 min"},   {3599.4, "59 min"}, {3599.5, "1 h"}, {3659, "1 h"},  {3660, "1 h 1 min"},
        {7325, "2 h 2 min"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(formatDuration(seconds), expected) << seconds;
}

class DayAndTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        calendar.reset(icu::Calendar::createInstance(icu::TimeZone::createTimeZone("Europe/Berlin"), locale, status));
        ASSERT_TRUE(U_SUCCESS(status));
    }
    QDateTime at(int y, int m, int d, int h, int min) const
    {
        return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Europe/Berlin"));
    }
    QString label(const QDateTime& moment, const QDateTime& now) const
    {
        return formatDayAndTime(moment, now, *calendar, locale);
    }

    icu::Locale locale{"en_GB"};
    std::unique_ptr<icu::Calendar> calendar;
};

TEST_F(DayAndTime, LabelsRelativeToAFriday)
{
    const QDateTime friday = at(2024, 3, 15, 18, 0);
    EXPECT_EQ(label(at(2024, 3, 15, 8, 5), friday), "Today 08:05");
    EXPECT_EQ(label(at(2024, 3, 14, 9, 30), friday), "Yesterday 09:30");
    EXPECT_EQ(label(at(2024, 3, 12, 10, 0), friday), "Tuesday 10:00");
    EXPECT_EQ(label(at(2024, 3, 8, 10, 0), friday), "8 Mar, 10:00");
    EXPECT_EQ(label(at(2023, 12, 29, 10, 0), friday), "29 Dec 2023, 10:00");
    EXPECT_EQ(label(at(2024, 3, 16, 10, 0), friday), "16 Mar, 10:00");
}

TEST_F(DayAndTime, CountsCalendarDaysNotSpansOf24Hours)
{
    EXPECT_EQ(label(at(2024, 3, 14, 23, 59), at(2024, 3, 15, 0, 1)), "Yesterday 23:59");
    // Across the spring change of clocks (31 March in Berlin) a day is 23 hours long.
    EXPECT_EQ(label(at(2024, 3, 30, 23, 30), at(2024, 3, 31, 23, 30)), "Yesterday 23:30");
}

TEST(TimeFormat, AbbreviatedDatesFollowTheLocaleAskedForEachTime)
{
    // Noon UTC is the same day in every zone a test machine runs in.
    const QDateTime noon(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);
    // The format is kept between calls: a change of locale must still be seen, both ways.
    EXPECT_EQ(formatAbbreviatedDate(noon, icu::Locale("en_US")), "Mar 4, 2026");
    EXPECT_EQ(formatAbbreviatedDate(noon, icu::Locale("de_DE")), QStringLiteral("4. M\u00e4rz 2026"));
    EXPECT_EQ(formatAbbreviatedDate(noon, icu::Locale("en_GB")), "4 Mar 2026");
    EXPECT_EQ(formatAbbreviatedDate(noon, icu::Locale("en_US")), "Mar 4, 2026");
}
