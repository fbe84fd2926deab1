#include "nalto/dashboard/today_texts.h"

#include <gtest/gtest.h>

using namespace nalto::dashboard;

namespace {

const QDateTime now(QDate(2026, 3, 10), QTime(9, 50), Qt::UTC);

struct StartsInCase {
    qint64 secondsAhead;
    const char* expected;
};

class StartsIn : public ::testing::TestWithParam<StartsInCase> {};

TEST_P(StartsIn, CountsWholeMinutesRoundedUp)
{
    EXPECT_EQ(startsInText(now.addSecs(GetParam().secondsAhead), now), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Starts, StartsIn,
                         ::testing::Values(StartsInCase{-600, "Starting now"}, StartsInCase{0, "Starting now"},
                                           StartsInCase{60, "Starting now"}, StartsInCase{61, "In 2 min"},
                                           StartsInCase{90, "In 2 min"}, StartsInCase{300, "In 5 min"},
                                           StartsInCase{59 * 60, "In 59 min"}, StartsInCase{3600, "In 1 h 0 min"},
                                           StartsInCase{75 * 60, "In 1 h 15 min"},
                                           StartsInCase{120 * 60, "In 2 h 0 min"}));

TEST(TimeOfDay, FollowsTheLocalesShortTimeStyle)
{
    const QDateTime morning(QDate(2026, 3, 10), QTime(9, 41), Qt::LocalTime);
    EXPECT_EQ(timeOfDayText(morning, icu::Locale("de_DE")), QStringLiteral("09:41"));
    const QString english = timeOfDayText(morning, icu::Locale("en_US"));
    EXPECT_TRUE(english.startsWith(QStringLiteral("9:41"))) << qPrintable(english);
    EXPECT_TRUE(english.endsWith(QStringLiteral("AM"))) << qPrintable(english);
}

TEST(JoinParts, LeavesOutAbsentAndEmptyParts)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    EXPECT_EQ(joinParts({QStringLiteral("45 min"), std::nullopt, QString(), QStringLiteral("4 people")}, dot),
              QStringLiteral("45 min \u00B7 4 people"));
    EXPECT_EQ(joinParts({std::nullopt, QString()}, dot), QString());
    EXPECT_EQ(joinParts({QStringLiteral("9:41 AM"), QStringLiteral("Standup")}, QStringLiteral(", ")),
              QStringLiteral("9:41 AM, Standup"));
}

} // namespace
