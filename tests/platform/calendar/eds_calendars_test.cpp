// The desktop's calendars through a private evolution-data-server: the same records as the file
// store, changes announced on the Qt loop, and a calendar that stops answering.

// GLib's headers come before Qt's: Qt's "signals" keyword would break them.
#include <libecal/libecal.h>

#include "platform/calendar/eds_calendars.h"
#include "local_calendar.h"
#include "platform/calendar/ics_calendars.h"

#include "calendar_fixtures.h"
#include "log_capture.h"
#include "memory_calendar.h"
#include "services.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstdio>

using namespace platform::calendar;
using namespace calendarfixtures;
using testsupport::readCalendars;
using testsupport::lookUpEvents;
using testsupport::readEvents;

namespace {

const QStringList userAddresses{"me@example.com"};

class EdsBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::evolution());
        std::printf("calendar backend: evolution-data-server\n");
        local = std::make_unique<LocalCalendar>();
        ASSERT_TRUE(local->ready()) << qPrintable(local->error());
        store = std::make_unique<EdsCalendars>(userAddresses);
        // The store announces itself once its calendars are connected.
        QSignalSpy connected(store.get(), &EdsCalendars::changed);
        ASSERT_TRUE(connected.wait(30000));
        ASSERT_TRUE(store->connected());
    }

    std::unique_ptr<LocalCalendar> local;
    std::unique_ptr<EdsCalendars> store;
};

// What both stores give alike: everything but the identifier's calendar part.
StoreEvent comparable(StoreEvent event)
{
    event.identifier = event.identifier.section(u'/', -1);
    return event;
}

TEST_F(EdsBackend, GivesTheRecordsOfTheFileStore)
{
    ASSERT_TRUE(local->add(weeklyMaster("Europe/Berlin") + weeklyMoved("Europe/Berlin"))) << qPrintable(local->error());
    const QString folder = testsupport::freshDir();
    ASSERT_TRUE(testsupport::writeFileReplacing(
        folder, "same.ics", testsupport::icsCalendar(weeklyMaster("Europe/Berlin") + weeklyMoved("Europe/Berlin"))));
    IcsOptions options;
    options.filesFolder = folder;
    options.cacheFolder = testsupport::freshDir();
    options.userAddresses = userAddresses;
    IcsCalendars files(options, {});

    for (const WeeklyDay& d : weeklyDays) {
        const auto [from, to] = berlinDay(d.month, d.day);
        SCOPED_TRACE(from.toString(Qt::ISODate).toStdString());
        QList<StoreEvent> fromServer = readEvents(*store, from, to);
        QList<StoreEvent> fromFile = readEvents(files, from, to);
        ASSERT_EQ(fromServer.size(), d.start ? 1 : 0);
        ASSERT_EQ(fromFile.size(), fromServer.size());
        if (fromServer.isEmpty())
            continue;
        EXPECT_EQ(fromServer[0].start, d.start);
        const StoreEvent server = comparable(fromServer[0]);
        const StoreEvent file = comparable(fromFile[0]);
        EXPECT_EQ(server.start, file.start);
        EXPECT_EQ(server.end, file.end);
        EXPECT_EQ(server.title, file.title);
        EXPECT_EQ(server.identifier, file.identifier);
        EXPECT_EQ(server.externalIdentifier, file.externalIdentifier);
        EXPECT_EQ(server.attendees, file.attendees);
        EXPECT_EQ(server.organizer, file.organizer);
        EXPECT_EQ(server.allDay, file.allDay);
    }
    EXPECT_TRUE(readCalendars(*store).contains(CalendarInfo{local->name(), "On This Computer"}))
        << qPrintable(readCalendars(*store).value(0).title + " (" + readCalendars(*store).value(0).source + ")");
}

TEST_F(EdsBackend, LooksEventsUpByIdentifierAsTheFileStoreDoes)
{
    ASSERT_TRUE(local->add(weeklyMaster("Europe/Berlin") + weeklyMoved("Europe/Berlin") +
                           testsupport::icsEvent("single-1", "SUMMARY:Review\nDTSTART:20260715T090000Z\nDTEND:20260715T100000Z\n")))
        << qPrintable(local->error());
    QStringList identifiers;
    for (const StoreEvent& event : readEvents(*store, utc(3, 1, 0), utc(8, 1, 0)))
        if (event.externalIdentifier && (*event.externalIdentifier == "weekly-1" || *event.externalIdentifier == "single-1")
            && !identifiers.contains(event.identifier))
            identifiers << event.identifier;
    ASSERT_EQ(identifiers.size(), 2);
    const QString calendarPart = identifiers[0].section(u'/', 0, -2);

    const QList<StoreEvent> found = lookUpEvents(*store, identifiers + QStringList{calendarPart + "/gone"});
    QStringList external;
    for (const StoreEvent& event : found) {
        EXPECT_TRUE(identifiers.contains(event.identifier)) << qPrintable(event.identifier);
        external << event.externalIdentifier.value_or("-");
    }
    external.sort();
    EXPECT_EQ(external, (QStringList{"single-1", "weekly-1"}));
}

TEST_F(EdsBackend, HandsOnEachOccurrencesStatusAnswersAndLinkAsTheFileStoreDoes)
{
    ASSERT_TRUE(local->add(statusWeek())) << qPrintable(local->error());
    const QString folder = testsupport::freshDir();
    ASSERT_TRUE(testsupport::writeFileReplacing(folder, "week.ics", testsupport::icsCalendar(statusWeek())));
    IcsOptions options;
    options.filesFolder = folder;
    options.cacheFolder = testsupport::freshDir();
    options.userAddresses = userAddresses;
    IcsCalendars files(options, {});

    const auto byStart = [](QList<StoreEvent> events) {
        std::stable_sort(events.begin(), events.end(), [](const StoreEvent& a, const StoreEvent& b) { return a.start < b.start; });
        for (StoreEvent& event : events)
            event = comparable(event);
        return events;
    };
    for (const StatusDay& d : statusDays()) {
        SCOPED_TRACE(d.day);
        const auto [from, to] = mayDay(d.day);
        const QList<StoreEvent> fromServer = readEvents(*store, from, to);
        EXPECT_EQ(described(fromServer), d.described());
        EXPECT_EQ(byStart(fromServer), byStart(readEvents(files, from, to)));
    }
}

TEST_F(EdsBackend, AnAddedEventIsAnnouncedOnTheQtLoop)
{
    QSignalSpy changed(store.get(), &EdsCalendars::changed);
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 0);
    ASSERT_TRUE(local->add(testsupport::icsEvent("added-1", "DTSTART:20260520T090000Z\nDTEND:20260520T100000Z\nSUMMARY:Added\n")))
        << qPrintable(local->error());
    ASSERT_TRUE(changed.wait(20000));
    const QList<StoreEvent> events = readEvents(*store, utc(5, 20, 0), utc(5, 21, 0));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].title, u"Added");
}

// The calendar factory and the backend processes it started, found through the bus.
QList<qint64> calendarFactoryProcesses()
{
    QList<qint64> pids;
    QString reply;
    testsupport::runCommand("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                          "string:org.gnome.evolution.dataserver.Calendar8"},
                            &reply);
    const qint64 factory = reply.section("uint32", 1).trimmed().toLongLong();
    if (factory <= 0)
        return pids;
    pids.append(factory);
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == factory)
            pids.append(entry.toLongLong());
    }
    return pids;
}

TEST_F(EdsBackend, AStoppedCalendarFactoryGivesNothingWithinTheDeadline)
{
    ASSERT_TRUE(local->add(testsupport::icsEvent("before-stop", "DTSTART:20260601T090000Z\nDTEND:20260601T100000Z\n")));
    ASSERT_EQ(readEvents(*store, utc(6, 1, 0), utc(6, 2, 0)).size(), 1);

    QStringList names;
    for (const CalendarInfo& calendar : readCalendars(*store))
        names.append(calendar.title);
    ASSERT_TRUE(names.contains(local->name()));
    const QList<qint64> pids = calendarFactoryProcesses();
    ASSERT_FALSE(pids.isEmpty());
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    // The read hangs on the worker; the main thread's timers keep running meanwhile.
    QObject receiver;
    std::optional<QList<StoreEvent>> events;
    int ticks = 0;
    int ticksBeforeAnswer = -1;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    store->events(utc(6, 1, 0), utc(6, 2, 0), &receiver, [&](QList<StoreEvent> answer) {
        ticksBeforeAnswer = ticks;
        events = std::move(answer);
    });
    EXPECT_FALSE(events) << "a read answers later, never within the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.has_value(); }, 20000));
    const qint64 waited = clock.elapsed();
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGCONT);

    ASSERT_TRUE(events);
    EXPECT_TRUE(events->isEmpty());
    EXPECT_GT(ticksBeforeAnswer, 5) << "the main thread was held while the calendar did not answer";
    // The limit is one second; the margin is for a loaded machine.
    EXPECT_LT(waited, 5000);
    // One line, naming the calendar that was being read when the limit passed.
    ASSERT_EQ(log.messages().size(), 1) << qPrintable(log.messages().join('\n'));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const QString& name) {
        return log.messages()[0].contains(name);
    })) << qPrintable(log.messages()[0]);
}

// Quitting never waits for a calendar still being opened (its server may take seconds to answer, or
// never): the store's calls to the server are cancelled when it goes.
TEST_F(EdsBackend, TheStoreGoesAtOnceWhileACalendarIsBeingOpened)
{
    store.reset();
    const QList<qint64> pids = calendarFactoryProcesses();
    ASSERT_FALSE(pids.isEmpty());
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
    LogCapture log;
    auto opening = std::make_unique<EdsCalendars>(userAddresses);
    const bool asked = QTest::qWaitFor(
        [&] {
            const QStringList lines = log.messages();
            return std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith("Opening calendar"); });
        },
        20000);
    QElapsedTimer clock;
    clock.start();
    opening.reset();
    const qint64 took = clock.elapsed();
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGCONT);
    ASSERT_TRUE(asked);
    EXPECT_LT(took, 2000) << "the store waited for the calendar it was opening";
}

TEST_F(EdsBackend, ALookUpOnAStoppedFactoryNeverHoldsTheMainThread)
{
    ASSERT_TRUE(local->add(testsupport::icsEvent("lookup-stop", "DTSTART:20260901T090000Z\nDTEND:20260901T100000Z\n")));
    const QList<StoreEvent> before = readEvents(*store, utc(9, 1, 0), utc(9, 2, 0));
    ASSERT_EQ(before.size(), 1);
    ASSERT_EQ(lookUpEvents(*store, {before[0].identifier}).size(), 1);

    const QList<qint64> pids = calendarFactoryProcesses();
    ASSERT_FALSE(pids.isEmpty());
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
    LogCapture log;
    QObject receiver;
    std::optional<QList<StoreEvent>> found;
    QElapsedTimer clock;
    clock.start();
    store->eventsWithIdentifiers({before[0].identifier}, &receiver, [&](QList<StoreEvent> answer) { found = std::move(answer); });
    EXPECT_FALSE(found) << "a look-up answers later, never within the call";
    // The probe: the main thread turns its event loop meanwhile, and no turn waits for the calendar.
    qint64 longestTurn = clock.elapsed();
    QElapsedTimer turn;
    while (!found && clock.elapsed() < 20000) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestTurn = std::max(longestTurn, turn.elapsed());
        QThread::usleep(500);
    }
    const qint64 waited = clock.elapsed();
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), SIGCONT);

    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isEmpty());
    EXPECT_LT(longestTurn, 16) << "the main thread waited for the calendar";
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(log.messages().size(), 1) << qPrintable(log.messages().join('\n'));
}

} // namespace
