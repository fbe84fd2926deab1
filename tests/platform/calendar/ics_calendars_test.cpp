// The iCalendar store: repeating events across a clock change, and bad files and addresses that are
// logged while the other calendars are still read.

#include "platform/calendar/ics_calendars.h"

#include "calendar_fixtures.h"
#include "https_server.h"
#include "ics_files.h"
#include "log_capture.h"
#include "memory_calendar.h"
#include "queued_work.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>

using namespace platform::calendar;
using testsupport::icsCalendar;
using testsupport::icsEvent;
using namespace calendarfixtures;
using testsupport::readCalendars;
using testsupport::lookUpEvents;
using testsupport::readEvents;

namespace {

IcsOptions inFolder(const QString& folder)
{
    IcsOptions options;
    options.filesFolder = folder;
    options.cacheFolder = testsupport::freshDir();
    return options;
}

// Every test here reads iCalendar files; the evolution-data-server store has tests of its own.
class IcsBackend : public ::testing::Test {
protected:
    void SetUp() override { std::printf("calendar backend: iCalendar files\n"); }
};

TEST_F(IcsBackend, ExpandsAWeeklySeriesAcrossAClockChange)
{
    struct Case {
        const char* zone;
        QByteArray header;
        QByteArray tzid;
    };
    for (const Case& c : {Case{"the file's own VTIMEZONE", outlookZone, "W. Europe Standard Time"},
                          Case{"the system's zone database", {}, "Europe/Berlin"}}) {
        SCOPED_TRACE(c.zone);
        const QString folder = testsupport::freshDir();
        ASSERT_TRUE(testsupport::writeFileReplacing(folder, "team.ics", icsCalendar(weeklyMaster(c.tzid) + weeklyMoved(c.tzid), c.header)));
        IcsCalendars store(inFolder(folder), {});

        QStringList keys;
        for (const WeeklyDay& d : weeklyDays) {
            const auto [from, to] = berlinDay(d.month, d.day);
            const QList<StoreEvent> events = readEvents(store, from, to);
            SCOPED_TRACE(from.toString(Qt::ISODate).toStdString());
            if (!d.start) {
                EXPECT_TRUE(events.isEmpty());
                continue;
            }
            ASSERT_EQ(events.size(), 1);
            EXPECT_EQ(events[0].start, d.start);
            EXPECT_EQ(events[0].end, d.start->addSecs(1800));
            EXPECT_EQ(events[0].title, QString::fromUtf8(d.title));
            EXPECT_EQ(events[0].externalIdentifier, u"weekly-1");
            keys.append(events[0].identifier + u'@' + QString::number(events[0].start->toSecsSinceEpoch()));
        }
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << qPrintable(keys.join(", "));

        // A span over the whole series gives each occurrence once.
        EXPECT_EQ(readEvents(store, utc(3, 1, 0), utc(6, 1, 0)).size(), 9);
    }
}

TEST_F(IcsBackend, LooksEventsUpByIdentifierInOneRead)
{
    const QString folder = testsupport::freshDir();
    ASSERT_TRUE(testsupport::writeFileReplacing(
        folder, "team.ics",
        icsCalendar(weeklyMaster("Europe/Berlin") + weeklyMoved("Europe/Berlin") +
                    icsEvent("single-1", "SUMMARY:Review\nDTSTART:20260615T090000Z\nDTEND:20260615T100000Z\n"))));
    IcsCalendars store(inFolder(folder), {});
    // The identifiers as a read of the span gives them.
    QStringList identifiers;
    for (const StoreEvent& event : readEvents(store, utc(3, 1, 0), utc(7, 1, 0)))
        if (!identifiers.contains(event.identifier))
            identifiers << event.identifier;
    ASSERT_EQ(identifiers.size(), 2);

    QList<StoreEvent> found = lookUpEvents(store, identifiers + QStringList{identifiers[0] + "-gone", "elsewhere/single-1"});
    std::sort(found.begin(), found.end(), [](const StoreEvent& a, const StoreEvent& b) { return a.identifier < b.identifier; });
    ASSERT_EQ(found.size(), 2) << "one record per event, none for what no calendar holds";
    QStringList external;
    for (const StoreEvent& event : found)
        external << event.externalIdentifier.value_or("-");
    external.sort();
    EXPECT_EQ(external, (QStringList{"single-1", "weekly-1"}));
    EXPECT_TRUE(lookUpEvents(store, {}).isEmpty());
}

TEST_F(IcsBackend, ALongSeriesIsReadFarFromItsStart)
{
    const QString folder = testsupport::freshDir();
    ASSERT_TRUE(testsupport::writeFileReplacing(
        folder, "long.ics",
        icsCalendar(icsEvent("twice-weekly", "DTSTART;TZID=Europe/Berlin:20200106T090000\nDURATION:PT1H\n"
                                             "RRULE:FREQ=WEEKLY;BYDAY=MO,WE\nEXDATE;TZID=Europe/Berlin:20260401T090000\n")
                    + icsEvent("until", "DTSTART:20200101T120000Z\nDTEND:20200101T121500Z\n"
                                        "RRULE:FREQ=DAILY;UNTIL=20260330T235959Z\n"))));
    IcsCalendars store(inFolder(folder), {});
    const struct {
        int month, day;
        QStringList starts;
    } days[] = {
        {3, 16, {"twice-weekly 08:00", "until 12:00"}}, // Monday, winter time
        {3, 17, {"until 12:00"}},
        {3, 30, {"twice-weekly 07:00", "until 12:00"}}, // Monday, summer time; the last daily one
        {3, 31, {}},
        {4, 1, {}},                                    // Wednesday, left out
        {4, 6, {"twice-weekly 07:00"}},
    };
    for (const auto& d : days) {
        const auto [from, to] = berlinDay(d.month, d.day);
        QStringList found;
        for (const StoreEvent& e : readEvents(store, from, to))
            found.append(*e.externalIdentifier + ' ' + e.start->toUTC().toString("HH:mm"));
        found.sort();
        EXPECT_EQ(found, d.starts) << d.month << '-' << d.day;
    }
}

TEST_F(IcsBackend, ASpanHoldsWhatOverlapsItAndInstantsByTheirStart)
{
    const QString folder = testsupport::freshDir();
    ASSERT_TRUE(testsupport::writeFileReplacing(
        folder, "a.ics",
        icsCalendar(icsEvent("long", "DTSTART:20260316T090000Z\nDTEND:20260316T110000Z\n")
                    + icsEvent("instant", "DTSTART:20260316T120000Z\n")
                    + icsEvent("duration", "DTSTART:20260316T130000Z\nDURATION:PT45M\n"))));
    IcsCalendars store(inFolder(folder), {});
    const auto uids = [&](const QDateTime& from, const QDateTime& to) {
        QStringList found;
        for (const StoreEvent& e : readEvents(store, from, to))
            found.append(*e.externalIdentifier);
        return found;
    };
    EXPECT_EQ(uids(utc(3, 16, 10), utc(3, 16, 10, 30)), QStringList{"long"});
    EXPECT_EQ(uids(utc(3, 16, 11), utc(3, 16, 12)), QStringList{});         // touching ends do not overlap
    EXPECT_EQ(uids(utc(3, 16, 12), utc(3, 16, 12, 1)), QStringList{"instant"});
    EXPECT_EQ(uids(utc(3, 16, 11), utc(3, 16, 12)), QStringList{});
    const QList<StoreEvent> timed = readEvents(store, utc(3, 16, 13, 30), utc(3, 16, 14));
    ASSERT_EQ(timed.size(), 1);
    EXPECT_EQ(timed[0].end, utc(3, 16, 13, 45));
}

// A cancelled series, a cancelled and a moved occurrence, an attendee who declined and links to
// other hosts than the titles name: each occurrence as written, its own status before the series'.
TEST_F(IcsBackend, HandsOnEachOccurrencesStatusAnswersAndLink)
{
    const QString folder = testsupport::freshDir();
    ASSERT_TRUE(testsupport::writeFileReplacing(folder, "week.ics", icsCalendar(statusWeek())));
    IcsCalendars store(inFolder(folder), {});
    for (const StatusDay& d : statusDays()) {
        const auto [from, to] = mayDay(d.day);
        EXPECT_EQ(described(readEvents(store, from, to)), d.described()) << d.day << " May";
    }
}

int linesNaming(const LogCapture& log, const QString& name)
{
    int count = 0;
    for (const QString& line : log.messages())
        count += line.contains(name) ? 1 : 0;
    return count;
}

TEST_F(IcsBackend, BadFilesAreLoggedOnceAndTheOthersAreStillRead)
{
    const QString folder = testsupport::freshDir();
    const QByteArray good = icsEvent("good", "DTSTART:20260316T090000Z\nDTEND:20260316T093000Z\nSUMMARY:Good\n");
    struct Bad {
        QString name;
        QByteArray bytes;
        QString says;
    };
    const QList<Bad> bad{
        {"page.ics", "<!DOCTYPE html><html><body>Sign in</body></html>", "is not an iCalendar file"},
        {"startless.ics",
         icsCalendar(icsEvent("no-start", "SUMMARY:No start\n")
                     + icsEvent("fine", "DTSTART:20260316T100000Z\nDTEND:20260316T103000Z\n")),
         "without a start"},
        {"seconds.ics",
         icsCalendar(icsEvent("every-second", "DTSTART:20260310T000000Z\nDTEND:20260310T000001Z\nRRULE:FREQ=SECONDLY\n")
                     + icsEvent("beside", "DTSTART:20260316T110000Z\nDTEND:20260316T113000Z\n")),
         "repeats too often"},
        {"huge.ics", icsCalendar(QByteArray(IcsCalendars::maxFileBytes, 'x')), "larger than 20 MB"},
    };
    ASSERT_TRUE(testsupport::writeFileReplacing(folder, "good.ics", icsCalendar(good)));
    for (const Bad& b : bad)
        ASSERT_TRUE(testsupport::writeFileReplacing(folder, b.name, b.bytes));
    const QString plain = QStringLiteral("http://calendar.example/team.ics");

    LogCapture log;
    IcsCalendars store(inFolder(folder), {plain});
    for (int read = 0; read < 2; ++read) {
        QStringList uids;
        for (const StoreEvent& e : readEvents(store, utc(3, 16, 0), utc(3, 17, 0)))
            uids.append(*e.externalIdentifier);
        uids.sort();
        EXPECT_EQ(uids, (QStringList{"beside", "fine", "good"}));
    }
    for (const Bad& b : bad) {
        EXPECT_EQ(linesNaming(log, b.name), 1) << qPrintable(b.name);
        bool said = false;
        for (const QString& line : log.messages())
            said = said || (line.contains(b.name) && line.contains(b.says));
        EXPECT_TRUE(said) << qPrintable(b.name + ": " + log.messages().join('\n'));
    }
    EXPECT_EQ(linesNaming(log, plain), 1);
    EXPECT_EQ(readCalendars(store).size(), 3); // good, startless and seconds parse as calendars
}

TEST_F(IcsBackend, AnAddressKeepsItsLastGoodCopy)
{
    testsupport::HttpsServer server;
    QString message;
    ASSERT_TRUE(server.start(&message)) << qPrintable(message);
    testsupport::ServedFile feed;
    feed.body = icsCalendar(icsEvent("remote", "DTSTART:20260316T090000Z\nDTEND:20260316T100000Z\nSUMMARY:Remote\n"),
                            "X-WR-CALNAME:Team\n");
    server.serve("/team.ics", feed);

    IcsOptions options = inFolder(testsupport::freshDir());
    options.tls = server.tlsConfiguration();
    QUrl webcal = server.url("/team.ics");
    webcal.setScheme("webcal");
    IcsCalendars store(options, {webcal.toString()});
    QSignalSpy refreshed(&store, &IcsCalendars::refreshed);
    QSignalSpy changed(&store, &IcsCalendars::changed);
    ASSERT_TRUE(refreshed.wait(20000));
    EXPECT_EQ(changed.size(), 1);
    const auto titles = [&] {
        QStringList found;
        for (const StoreEvent& e : readEvents(store, utc(3, 16, 0), utc(3, 17, 0)))
            found.append(e.title.value_or("-"));
        return found;
    };
    EXPECT_EQ(titles(), QStringList{"Remote"});
    EXPECT_EQ(readCalendars(store), (QList<CalendarInfo>{{"Team", "127.0.0.1"}}));

    const QString shown = server.url("/team.ics").toString();
    struct Failure {
        const char* what;
        int status;
        QByteArray body;
        const char* says;
    };
    for (const Failure& f : {Failure{"a missing page", 404, "gone", "HTTP 404"},
                             Failure{"a sign-in page", 200, "<html><body>Sign in</body></html>", "not answer with an iCalendar"}}) {
        SCOPED_TRACE(f.what);
        LogCapture log;
        server.file("/team.ics").status = f.status;
        server.file("/team.ics").body = f.body;
        store.refresh();
        ASSERT_TRUE(refreshed.wait(20000));
        EXPECT_EQ(linesNaming(log, shown), 1) << qPrintable(log.messages().join('\n'));
        EXPECT_TRUE(log.messages().join('\n').contains(f.says)) << qPrintable(log.messages().join('\n'));
        EXPECT_EQ(titles(), QStringList{"Remote"});
    }
    EXPECT_EQ(changed.size(), 1);

    // New content is kept and announced (the kept copy is written on the worker, so the watch of the
    // copy, which also sees it, may announce it before the refresh ends).
    server.file("/team.ics").status = 200;
    server.file("/team.ics").body = icsCalendar(icsEvent("remote", "DTSTART:20260316T090000Z\nDTEND:20260316T100000Z\nSUMMARY:Renamed\n"));
    store.refresh();
    ASSERT_TRUE(refreshed.wait(20000));
    EXPECT_GE(changed.size(), 2);
    EXPECT_EQ(titles(), QStringList{"Renamed"});
}

TEST_F(IcsBackend, AChangedFileIsAnnouncedAndReadAgain)
{
    const QString folder = testsupport::freshDir();
    const auto write = [&](const char* title) {
        return testsupport::writeFileReplacing(
            folder, "a.ics", icsCalendar(icsEvent("e", QByteArray("DTSTART:20260316T090000Z\nSUMMARY:") + title + "\n")));
    };
    ASSERT_TRUE(write("First"));
    IcsCalendars store(inFolder(folder), {});
    QSignalSpy changed(&store, &IcsCalendars::changed);
    ASSERT_EQ(readEvents(store, utc(3, 16, 0), utc(3, 17, 0)).value(0).title, u"First");
    ASSERT_TRUE(write("Second, longer"));
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(readEvents(store, utc(3, 16, 0), utc(3, 17, 0)).value(0).title, u"Second, longer");
}

// Reads run on the store's worker and answer on the main thread in the order asked; an answer whose
// receiver is gone is dropped, and a store destroyed with a read on its way calls nobody.
TEST_F(IcsBackend, AnswersComeInOrderAndNeverToWhoIsGone)
{
    const QString folder = testsupport::freshDir();
    ASSERT_TRUE(testsupport::writeFileReplacing(folder, "a.ics", icsCalendar(icsEvent("e", "DTSTART:20260316T090000Z\n"))));
    auto store = std::make_unique<IcsCalendars>(inFolder(folder), QStringList{});
    QStringList answered;
    QObject kept;
    auto gone = std::make_unique<QObject>();
    store->events(utc(3, 16, 0), utc(3, 17, 0), &kept, [&](QList<StoreEvent> events) {
        answered << QStringLiteral("events %1").arg(events.size());
    });
    store->events(utc(3, 16, 0), utc(3, 17, 0), gone.get(), [&](QList<StoreEvent>) { answered << "gone"; });
    store->calendars(&kept, [&](QList<CalendarInfo> calendars) { answered << QStringLiteral("calendars %1").arg(calendars.size()); });
    EXPECT_TRUE(answered.isEmpty()) << "a read answers later, never within the call";
    gone.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == 2; }, 20000));
    EXPECT_EQ(answered, (QStringList{"events 1", "calendars 1"}));

    bool called = false;
    store->events(utc(3, 16, 0), utc(3, 17, 0), &kept, [&](QList<StoreEvent>) { called = true; });
    store.reset();
    EXPECT_TRUE(testsupport::runQueuedWork());
    EXPECT_FALSE(called);
}

} // namespace
