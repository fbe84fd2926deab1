// Dates of the meeting list: sections, headings, row labels and the date filter, with the locale and
// time zone pinned (en_US, Europe/Warsaw) so that the texts are the same on every machine.
#include "nalto/search/meeting_date_filter.h"
#include "nalto/search/meeting_groups.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace G = MeetingGroups;

namespace {

const icu::Locale english("en_US");

std::unique_ptr<icu::Calendar> warsawCalendar(const icu::Locale& locale = english)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> c(icu::Calendar::createInstance(icu::TimeZone::createTimeZone("Europe/Warsaw"), locale, status));
    EXPECT_TRUE(U_SUCCESS(status));
    return c;
}

// A wall-clock time in Warsaw.
QDateTime warsaw(int y, int m, int d, int h = 12, int min = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), QTimeZone("Europe/Warsaw")).toUTC();
}

} // namespace

TEST(MeetingGroupsSections, PlaceStartsByRecency)
{
    const auto cal = warsawCalendar(); // en_US: weeks start on Sunday
    const QDateTime wednesday = warsaw(2025, 3, 12, 15);
    const struct {
        QDateTime start;
        G::Kind kind;
        QDateTime sectionStart;
    } cases[] = {
        {warsaw(2025, 3, 12, 0), G::Kind::today, warsaw(2025, 3, 12, 0)},
        {warsaw(2025, 3, 13, 9), G::Kind::today, warsaw(2025, 3, 12, 0)}, // the future is today
        {warsaw(2025, 3, 11, 23, 59, 59, 999), G::Kind::yesterday, warsaw(2025, 3, 11, 0)},
        {warsaw(2025, 3, 9, 0), G::Kind::thisWeek, warsaw(2025, 3, 9, 0)},
        {warsaw(2025, 3, 8, 23), G::Kind::lastWeek, warsaw(2025, 3, 2, 0)},
        {warsaw(2025, 3, 2, 0), G::Kind::lastWeek, warsaw(2025, 3, 2, 0)},
        {warsaw(2025, 3, 1, 23), G::Kind::month, warsaw(2025, 3, 1, 0)},
        {warsaw(2025, 2, 10), G::Kind::month, warsaw(2025, 2, 1, 0)},
    };
    for (const auto& c : cases) {
        const G::ID id = G::id(c.start, wednesday, *cal);
        EXPECT_EQ(int(id.kind), int(c.kind)) << c.start.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(id.start, c.sectionStart) << c.start.toString(Qt::ISODate).toStdString();
    }

    // On the first day of a week, yesterday stays Yesterday and the day before is Last week.
    const QDateTime sunday = warsaw(2025, 3, 9, 10);
    EXPECT_EQ(G::id(warsaw(2025, 3, 8, 10), sunday, *cal).kind, G::Kind::yesterday);
    EXPECT_EQ(G::id(warsaw(2025, 3, 7, 10), sunday, *cal).kind, G::Kind::lastWeek);
    // On the second day, nothing is Earlier this week.
    const QDateTime monday = warsaw(2025, 3, 10, 10);
    EXPECT_EQ(G::id(warsaw(2025, 3, 9, 10), monday, *cal).kind, G::Kind::yesterday);
    EXPECT_EQ(G::id(warsaw(2025, 3, 8, 10), monday, *cal).kind, G::Kind::lastWeek);

    // The week follows the locale's first weekday: in Poland it starts on Monday.
    const auto polish = warsawCalendar(icu::Locale("pl_PL"));
    EXPECT_EQ(G::id(warsaw(2025, 3, 10, 9), wednesday, *polish), (G::ID{G::Kind::thisWeek, warsaw(2025, 3, 10, 0)}));
    EXPECT_EQ(G::id(warsaw(2025, 3, 9, 9), wednesday, *polish), (G::ID{G::Kind::lastWeek, warsaw(2025, 3, 3, 0)}));
}

TEST(MeetingGroupsSections, OneRecencyOverManyStartsAgreesWithEachStartAlone)
{
    // Month edges, the months of both clock changes, and starts out of order (the kept month must
    // not answer for a start outside it), in the Gregorian and the Hebrew calendar.
    const std::vector<QDateTime> starts{
        warsaw(2025, 3, 26, 9), warsaw(2025, 3, 1, 0), warsaw(2025, 2, 28, 23, 59, 59, 999), warsaw(2025, 2, 1, 0),
        warsaw(2025, 1, 31, 23, 59, 59, 999), warsaw(2025, 3, 30, 2, 30), warsaw(2024, 10, 27, 2, 30),
        warsaw(2024, 11, 1, 0), warsaw(2024, 10, 31, 23, 59), warsaw(2025, 2, 15), warsaw(2024, 10, 1, 0),
        warsaw(2024, 9, 30, 23, 59, 59, 999), warsaw(2023, 12, 31, 23)};
    for (const char* locale : {"en_US", "he_IL@calendar=hebrew"}) {
        const auto cal = warsawCalendar(icu::Locale(locale));
        const QDateTime now = warsaw(2025, 3, 27, 15);
        G::Recency recency(now, *cal);
        for (const QDateTime& start : starts) {
            const G::ID alone = G::id(start, now, *cal);
            const G::ID shared = recency.of(start);
            EXPECT_EQ(int(shared.kind), int(alone.kind)) << locale << " " << start.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(shared.start, alone.start) << locale << " " << start.toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(MeetingGroupsTexts, RowTimesFollowEachCallsZoneAndLocale)
{
    // The same pattern asked with another zone, then another locale, then the first again.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> tokyo(icu::Calendar::createInstance(icu::TimeZone::createTimeZone("Asia/Tokyo"), english, status));
    ASSERT_TRUE(U_SUCCESS(status));
    const QDateTime start = warsaw(2025, 3, 18, 14, 5);
    const auto narrow = [](QString s) { return s.replace(QChar(0x202F), u' '); };
    EXPECT_EQ(narrow(G::timeLabel(start, G::Kind::today, *warsawCalendar(), english)), "2:05 PM");
    EXPECT_EQ(narrow(G::timeLabel(start, G::Kind::today, *tokyo, english)), "10:05 PM");
    EXPECT_EQ(narrow(G::timeLabel(start, G::Kind::today, *warsawCalendar(icu::Locale("de_DE")), icu::Locale("de_DE"))),
              "14:05");
    EXPECT_EQ(narrow(G::timeLabel(start, G::Kind::today, *warsawCalendar(), english)), "2:05 PM");
}

TEST(MeetingGroupsSections, GroupInOrderOfFirstAppearance)
{
    const auto cal = warsawCalendar();
    const QDateTime now = warsaw(2025, 3, 12, 15);
    const std::vector<QDateTime> starts = {warsaw(2025, 3, 12, 9), warsaw(2025, 2, 20), warsaw(2025, 3, 12, 8),
                                           warsaw(2025, 2, 3), warsaw(2025, 3, 11)};
    const auto self = [](const QDateTime& t) { return t; };
    const auto groups = G::groups(starts, self, now, *cal);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].id.kind, G::Kind::today);
    EXPECT_EQ(groups[0].items, (std::vector<QDateTime>{starts[0], starts[2]}));
    EXPECT_EQ(groups[1].id, (G::ID{G::Kind::month, warsaw(2025, 2, 1, 0)}));
    EXPECT_EQ(groups[1].items, (std::vector<QDateTime>{starts[1], starts[3]}));
    EXPECT_EQ(groups[2].id.kind, G::Kind::yesterday);
    EXPECT_TRUE(G::groups(std::vector<QDateTime>{}, self, now, *cal).empty());

    const auto days = G::groupsByDay(starts, self, *cal);
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days[0].id, (G::ID{G::Kind::day, warsaw(2025, 3, 12, 0)}));
    EXPECT_EQ(days[0].items.size(), 2u);

    std::vector<G::ID> ids;
    for (const auto& g : groups)
        ids.push_back(g.id);
    EXPECT_EQ(G::openByDefault(ids, {groups[2].id, G::ID{G::Kind::lastWeek, now}}), (QSet<G::ID>{groups[0].id, groups[2].id}));
    EXPECT_TRUE(G::openByDefault({}, {groups[0].id}).isEmpty());
}

TEST(MeetingGroupsTexts, TitleSectionsAndLabelRows)
{
    const auto cal = warsawCalendar();
    const QDateTime now = warsaw(2025, 3, 26, 15);
    const struct {
        G::ID id;
        const char* title;
    } titles[] = {
        {{G::Kind::today, warsaw(2025, 3, 26, 0)}, "Today"},
        {{G::Kind::yesterday, warsaw(2025, 3, 25, 0)}, "Yesterday"},
        {{G::Kind::thisWeek, warsaw(2025, 3, 23, 0)}, "Earlier this week"},
        {{G::Kind::lastWeek, warsaw(2025, 3, 16, 0)}, "Last week"},
        {{G::Kind::month, warsaw(2025, 3, 1, 0)}, "Earlier in March"},
        {{G::Kind::month, warsaw(2025, 1, 1, 0)}, "January"},
        {{G::Kind::month, warsaw(2024, 3, 1, 0)}, "March 2024"},
        {{G::Kind::day, warsaw(2025, 3, 26, 0)}, "Today"},
        {{G::Kind::day, warsaw(2025, 3, 25, 0)}, "Yesterday"},
        {{G::Kind::day, warsaw(2025, 3, 4, 0)}, "Tuesday, March 4"},
        {{G::Kind::day, warsaw(2024, 3, 4, 0)}, "Monday, March 4, 2024"},
    };
    for (const auto& t : titles)
        EXPECT_EQ(G::title(t.id, now, *cal, english), t.title);

    const QDateTime start = warsaw(2025, 3, 18, 14, 5);
    const auto narrow = [](QString s) { return s.replace(QChar(0x202F), u' '); }; // ICU's narrow no-break space
    EXPECT_EQ(narrow(G::timeLabel(start, G::Kind::today, *cal, english)), "2:05 PM");
    EXPECT_EQ(narrow(G::timeLabel(start, G::Kind::lastWeek, *cal, english)), "18 Tue, 2:05 PM");
    EXPECT_EQ(narrow(G::timeLabel(start, G::Kind::month, *cal, english)), "Mar 18, 2:05 PM");
}

TEST(MeetingDateFilter, MatchesGregorianDaysInTheUsersZone)
{
    const auto cal = warsawCalendar();
    // 23:30 on 31 March in Warsaw is already... still March there, whatever UTC says.
    const QDateTime lateMarch = warsaw(2025, 3, 31, 23, 30);
    EXPECT_TRUE(MeetingDateFilter::monthOf(2025, 3).matches(lateMarch, *cal));
    EXPECT_FALSE(MeetingDateFilter::monthOf(2025, 4).matches(lateMarch, *cal));
    const QDateTime lateApril = warsaw(2025, 4, 30, 23, 30); // 21:30 UTC
    EXPECT_TRUE(MeetingDateFilter::monthOf(2025, 4).matches(lateApril, *cal));
    const QDateTime earlyMay = warsaw(2025, 5, 1, 0, 30); // still 30 April in UTC
    EXPECT_TRUE(MeetingDateFilter::monthOf(2025, 5).matches(earlyMay, *cal));
    EXPECT_FALSE(MeetingDateFilter::monthOf(2025, 4).matches(earlyMay, *cal));

    EXPECT_TRUE(MeetingDateFilter::dayOf(2025, 3, 31).matches(lateMarch, *cal));
    EXPECT_FALSE(MeetingDateFilter::dayOf(2025, 2, 31).matches(lateMarch, *cal));
    EXPECT_FALSE(MeetingDateFilter::dayOf(2024, 3, 31).matches(lateMarch, *cal));
    for (const QDateTime& t : {lateMarch, earlyMay, warsaw(2000, 2, 29, 0)}) {
        EXPECT_TRUE(MeetingDateFilter::dayContaining(t, *cal).matches(t, *cal));
        EXPECT_TRUE(MeetingDateFilter::monthContaining(t, *cal).matches(t, *cal));
    }
    EXPECT_EQ(MeetingDateFilter::dayOf(2025, 3, 4), MeetingDateFilter::dayOf(2025, 3, 4));
    EXPECT_NE(MeetingDateFilter::dayOf(2025, 3, 0), MeetingDateFilter::monthOf(2025, 3));
    EXPECT_NE(qHash(MeetingDateFilter::dayOf(2025, 3, 4)), qHash(MeetingDateFilter::monthOf(2025, 3)));

    EXPECT_EQ(MeetingDateFilter::dayOf(2025, 3, 4).startDate(*cal), warsaw(2025, 3, 4, 0));
    EXPECT_EQ(MeetingDateFilter::monthOf(2025, 3).startDate(*cal), warsaw(2025, 3, 1, 0));
    EXPECT_EQ(MeetingDateFilter::dayOf(2025, 2, 30).startDate(*cal), std::nullopt);
    EXPECT_EQ(MeetingDateFilter::dayOf(2025, 2, 30).label(lateMarch, *cal, english), "");
}

TEST(MeetingDateFilter, LabelsFollowTheUsersCalendarButNumbersStayGregorian)
{
    const auto cal = warsawCalendar();
    const QDateTime now = warsaw(2025, 6, 1);
    EXPECT_EQ(MeetingDateFilter::dayOf(2025, 3, 4).label(now, *cal, english), "Tuesday, March 4");
    EXPECT_EQ(MeetingDateFilter::dayOf(2024, 3, 4).label(now, *cal, english), "Monday, March 4, 2024");
    EXPECT_EQ(MeetingDateFilter::monthOf(2025, 3).label(now, *cal, english), "March 2025");

    // A Buddhist calendar: the filter still means Gregorian 2025, the label shows the user's year.
    const icu::Locale thai("en_US@calendar=buddhist");
    const auto buddhist = warsawCalendar(thai);
    const QDateTime moment = warsaw(2025, 3, 4, 10);
    EXPECT_EQ(MeetingDateFilter::monthContaining(moment, *buddhist), MeetingDateFilter::monthOf(2025, 3));
    EXPECT_TRUE(MeetingDateFilter::monthOf(2025, 3).matches(moment, *buddhist));
    EXPECT_TRUE(MeetingDateFilter::monthOf(2025, 3).label(now, *buddhist, thai).contains("2568"));
}
