// The calendar self-test over the app's calendar files and a private evolution-data-server.

// GLib's headers come before Qt's: Qt's "signals" keyword would break them.
#include "local_calendar.h"

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/desktop_calendars.h"
#include "nalto/selftest/calendar_test.h"
#include "nalto/selftest/tap_self_test.h"

#include "ics_files.h"
#include "self_test_run.h"
#include "services.h"

#include "platform/defaults/user_defaults.h"

#include "test_env.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace TapSelfTest;
using namespace selftesttest;

TEST(CalendarTest, TheStartIsADateAndTimeWithAZone)
{
    platform::UserDefaults defaults(testsupport::freshDir(QStringLiteral("settings")) + QStringLiteral("/Nalto.ini"));
    struct Case {
        const char* text;
        std::optional<qint64> utcSeconds;
    } cases[] = {
        {"2026-03-02T14:00:00Z", 1772460000},
        {"2026-03-02T15:00:00+01:00", 1772460000},
        {"2026-03-02T09:00:00-0500", 1772460000},
        {"2026-03-02T14:00:00", std::nullopt},
        {"2026-03-02", std::nullopt},
        {"2026-03-02T14:00Z", std::nullopt},
        {"2026-03-02T14:00:00.5Z", std::nullopt},
        {" 2026-03-02T14:00:00Z", std::nullopt},
        {"2026-02-30T14:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto moment = isoMoment(QString::fromUtf8(c.text));
        EXPECT_EQ(moment ? std::optional<qint64>(moment->toSecsSinceEpoch()) : std::nullopt, c.utcSeconds) << c.text;
    }
    // Without an acceptable start the flag is ignored.
    EXPECT_EQ(runIfRequested({"nalto", "--calendar-test", "2026-03-02T14:00:00"}, defaults), std::nullopt);
    EXPECT_EQ(runIfRequested({"nalto", "--calendar-test"}, defaults), std::nullopt);
}

namespace {

QByteArray event(const QByteArray& uid, const QByteArray& title, const char* from, const char* to,
                 const QByteArray& more = {})
{
    return testsupport::icsEvent(uid, "DTSTART:20260302T" + QByteArray(from) + "00Z\nDTEND:20260302T" + QByteArray(to) +
                                          "00Z\nSUMMARY:" + title + "\n" + more);
}

void setAccess(const std::optional<QString>& value)
{
    platform::UserDefaults defaults;
    if (value)
        defaults.set(QString(CalendarService::accessKey), *value);
    else
        defaults.remove(QString(CalendarService::accessKey));
}

QStringList calendarReport(const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TZ", "UTC");
    environment.insert("LC_ALL", "en_US.UTF-8");
    environment.insert("LANG", "en_US.UTF-8");
    const NaltoRun run = runNalto(QStringList{"--calendar-test"} + arguments, environment);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    QString text = QString::fromUtf8(fileBytes(reportLocation("calendar-test.txt")));
    EXPECT_TRUE(text.endsWith(u'\n'));
    text.chop(1);
    // The short time style may set its day period apart with a narrow space.
    return text.replace(QChar(0x202f), u' ').split(u'\n');
}

class CalendarFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray people = "ORGANIZER;CN=Dana Lee:mailto:dana@example.com\n"
                                  "ATTENDEE;CN=Anna Lind;PARTSTAT=ACCEPTED:mailto:anna@example.com\n"
                                  "ATTENDEE;CN=Bo Ek;PARTSTAT=ACCEPTED:mailto:bo@example.com\n";
        ASSERT_TRUE(testsupport::writeFileReplacing(
            DesktopCalendars::filesFolder(), "work.ics",
            testsupport::icsCalendar(
                event("far-before", "Far before", "1100", "1229") + event("standup", "Standup", "1230", "1305", people) +
                event("review", "Design review", "1400", "1530",
                      people + "LOCATION:https://zoom.us/j/123456\n") +
                event("late", "Late", "1620", "1700") + event("far-after", "Far after", "1631", "1700"))));
    }
    void TearDown() override { setAccess(std::nullopt); }
};

} // namespace

TEST_F(CalendarFiles, ListsTheEventsAroundTheRecordingAndTheMatch)
{
    setAccess(QStringLiteral("granted"));
    const QStringList lines = calendarReport({"2026-03-02T14:00:00Z", "90.5", "zoom"});
    ASSERT_EQ(lines.size(), 10) << lines.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression("^Calendar self-test \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 "
                                   "start=2026-03-02T14:00:00Z minutes=90\\.5 platform=zoom$")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Access: granted");
    EXPECT_TRUE(lines[2].startsWith("Calendars: ")) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "Candidates: 3");
    EXPECT_EQ(lines[4], "  12:30 PM-1:05 PM Standup [2 attendees, hint: -]");
    EXPECT_EQ(lines[5], "  2:00 PM-3:30 PM Design review [2 attendees, hint: zoom]");
    EXPECT_EQ(lines[6], "  4:20 PM-5:00 PM Late [0 attendees, hint: -]");
    EXPECT_EQ(lines[7], "Match: Design review");
    EXPECT_TRUE(lines[8].startsWith("Attendees: ") && lines[8].contains("Anna Lind") && lines[8].contains("Bo Ek"))
        << lines[8].toStdString();
    EXPECT_TRUE(lines[9].startsWith("Glossary: ") && lines[9].contains("Anna")) << lines[9].toStdString();

    // The defaults: 60 minutes and no platform; far from every event nothing matches.
    const QStringList none = calendarReport({"2026-03-02T20:00:00+01:00", "abc", "teams"});
    ASSERT_EQ(none.size(), 5) << none.join('\n').toStdString();
    EXPECT_TRUE(none[0].endsWith(" start=2026-03-02T20:00:00+01:00 minutes=60.0 platform=unknown")) << none[0].toStdString();
    EXPECT_EQ(none[3], "Candidates: 0");
    EXPECT_EQ(none[4], "Match: none");
}

TEST_F(CalendarFiles, WithoutAGrantTheReportStopsAtAccess)
{
    struct Case {
        std::optional<QString> stored;
        const char* line;
    } cases[] = {{std::nullopt, "Access: denied (0)"}, {QStringLiteral("denied"), "Access: denied (2)"}};
    for (const Case& c : cases) {
        setAccess(c.stored);
        const QStringList lines = calendarReport({"2026-03-02T14:00:00Z"});
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].endsWith(" minutes=60.0 platform=unknown"));
        EXPECT_EQ(lines[1], c.line);
    }
}

TEST_F(CalendarFiles, ReadsTheDesktopsCalendarsBesideTheFiles)
{
    NALTO_NEED_SERVICE(testsupport::evolution());
    calendarfixtures::LocalCalendar desktop;
    ASSERT_TRUE(desktop.ready()) << qPrintable(desktop.error());
    ASSERT_TRUE(desktop.add(event("planning", "Planning", "1400", "1530",
                                  "ATTENDEE;CN=Cleo Dahl;PARTSTAT=ACCEPTED:mailto:cleo@example.com\n"
                                  "LOCATION:https://meet.google.com/abc-defg-hij\n")))
        << qPrintable(desktop.error());
    setAccess(QStringLiteral("granted"));

    const QStringList lines = calendarReport({"2026-03-02T14:00:00Z", "90.5", "meet"});
    ASSERT_GE(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[2].contains(desktop.name())) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "Candidates: 4");
    EXPECT_TRUE(lines.contains("  2:00 PM-3:30 PM Planning [1 attendees, hint: meet]")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Match: Planning")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Attendees: Cleo Dahl")) << lines.join('\n').toStdString();
}
