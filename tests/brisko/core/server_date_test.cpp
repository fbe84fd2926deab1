#include "brisko/core/server_date.h"

#include <QList>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace brisko;

namespace {
QDateTime utc(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}
} // namespace

TEST(ServerDate, ReadsInternetDateTimesWithAndWithoutAFraction)
{
    const QList<std::pair<QString, QDateTime>> cases{
        {"2026-03-01T09:30:00Z", utc(2026, 3, 1, 9, 30, 0)},
        {"2026-03-01T09:30:00.250Z", utc(2026, 3, 1, 9, 30, 0, 250)},
        {"2026-03-01T09:30:00.5Z", utc(2026, 3, 1, 9, 30, 0, 500)},
        // Digits past the millisecond are dropped, never rounded into the next second.
        {"2026-03-01T09:30:59.999999Z", utc(2026, 3, 1, 9, 30, 59, 999)},
        {"2026-03-01T10:30:00+01:00", utc(2026, 3, 1, 9, 30, 0)},
        {"2026-03-01T00:15:00-05:30", utc(2026, 3, 1, 5, 45, 0)},
        {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<QDateTime> read = parseServerDate(text);
        ASSERT_TRUE(read.has_value()) << qPrintable(text);
        EXPECT_EQ(*read, expected) << qPrintable(text);
        EXPECT_EQ(read->timeSpec(), Qt::UTC) << qPrintable(text);
    }
}

TEST(ServerDate, RefusesEveryLooserForm)
{
    const QStringList cases{
        "",
        "2026-03-01",                     // no time
        "2026-03-01 09:30:00Z",           // a space for the "T"
        "2026-03-01T09:30:00",            // no zone
        "2026-03-01T09:30Z",              // no seconds
        "2026-03-01t09:30:00z",           // lower-case letters
        "2026-03-01T09:30:00.Z",          // a point without digits
        "2026-03-01T09:30:00+0100",       // an offset without its colon
        "2026-03-01T09:30:00+01",         // an offset without minutes
        "2026-03-01T09:30:00+24:00",      // an offset out of range
        "2026-03-01T09:30:00Z ",          // anything after the zone
        " 2026-03-01T09:30:00Z",          // or before the date
        "2026-02-30T09:30:00Z",           // no such day
        "2026-13-01T09:30:00Z",           // no such month
        "2026-03-01T24:00:00Z",           // no such hour
        "2026-03-01T09:60:00Z",           // no such minute
        "2026-03-01T09:30:60Z",           // no leap second
        "26-03-01T09:30:00Z",             // a short year
        "+2026-03-01T09:30:00Z",          // a signed year
        "2026-03-01T09:30:00.250+01:00Z", // two zones
        QString::fromUtf8("2026-03-01T09:30:0\u0661Z"), // a digit that is not ASCII
    };
    for (const QString& text : cases)
        EXPECT_FALSE(parseServerDate(text).has_value()) << qPrintable(text);
}
