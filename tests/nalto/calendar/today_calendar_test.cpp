// Today's calendar on a clock moved by hand: the debounce of calendar changes, what a reload
// publishes and whom it notifies; and over the iCalendar files backend, an edited file.

#include "nalto/calendar/today_calendar.h"

#include "nalto/calendar/calendar_service.h"
#include "platform/calendar/ics_calendars.h"
#include "platform/defaults/user_defaults.h"

#include "ics_files.h"
#include "manual_clock.h"
#include "memory_calendar.h"
#include "queued_work.h"
#include "test_env.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using platform::calendar::StoreEvent;

const QDateTime day(QDate(2026, 3, 16), QTime(0, 0), QTimeZone::utc());

const auto* const zoneUtc = ::testing::AddGlobalTestEnvironment(new testsupport::ZoneUtc);
using testsupport::MemoryCalendar;

StoreEvent event(const QString& id, int hour)
{
    StoreEvent e;
    e.identifier = id;
    e.title = id;
    e.start = day.addSecs(hour * 3600);
    e.end = e.start->addSecs(1800);
    return e;
}

struct Today {
    Today() : defaults(QDir(testsupport::freshDir()).filePath(QStringLiteral("Nalto.conf"))), clock(day.addSecs(9 * 3600))
    {
        defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
        service = std::make_unique<CalendarService>(store, defaults, [](std::function<void(bool)> answer) { answer(true); });
        today = std::make_unique<TodayCalendar>(*service, clock);
    }
    void configure(bool enabled = true) { today->setSource(TodayCalendar::Source{service.get(), enabled, day}); }
    // Reloads and lets the store's answer in (it answers on the event loop).
    void reload()
    {
        today->reload();
        EXPECT_TRUE(testsupport::runQueuedWork());
    }

    platform::UserDefaults defaults;
    MemoryCalendar store;
    testsupport::ManualClock clock;
    std::unique_ptr<CalendarService> service;
    std::unique_ptr<TodayCalendar> today;
};

TEST(TodayCalendar, ABurstOfChangesGivesOneReloadASecondAfterTheLast)
{
    Today t;
    t.configure();
    t.store.list = {event("a", 10)};
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            t.clock.advance(300ms);
        t.store.change();
    }
    t.clock.advance(999ms);
    EXPECT_EQ(t.store.reads, 0);
    t.clock.advance(1ms);
    EXPECT_EQ(t.store.reads, 1);
    t.clock.advance(5s);
    EXPECT_EQ(t.store.reads, 1);
    EXPECT_EQ(t.today->events().size(), 1);
}

TEST(TodayCalendar, AChangeAfterTheObjectIsGoneDoesNothing)
{
    Today t;
    t.configure();
    t.today.reset();
    t.store.change();
    t.clock.advance(2s);
    EXPECT_EQ(t.store.reads, 0);
}

TEST(TodayCalendar, ReadsOneCalendarDayAcrossAClockChange)
{
    Today t;
    qputenv("TZ", "Europe/Berlin");
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime sunday(QDate(2026, 3, 29), QTime(0, 0), berlin);
    t.today->setSource(TodayCalendar::Source{t.service.get(), true, sunday});
    t.reload();
    qputenv("TZ", "UTC");
    ASSERT_EQ(t.store.spans.size(), 1);
    EXPECT_EQ(t.store.spans[0].first.secsTo(t.store.spans[0].second), 23 * 3600);
}

TEST(TodayCalendar, UnavailableEmptiesAndNotifiesOnlyWhatChanged)
{
    struct Case {
        const char* what;
        std::function<void(Today&)> makeUnavailable;
    };
    const std::vector<Case> cases{
        {"no source", [](Today& t) { t.today->setSource(std::nullopt); }},
        {"matching off", [](Today& t) { t.configure(false); }},
        {"no grant", [](Today& t) { t.defaults.set(CalendarService::accessKey, QStringLiteral("denied")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Today t;
        QSignalSpy events(t.today.get(), &TodayCalendar::eventsChanged);
        QSignalSpy available(t.today.get(), &TodayCalendar::isAvailableChanged);
        // Before any source: nothing changes, nobody hears.
        t.reload();
        EXPECT_EQ(events.count(), 0);
        EXPECT_EQ(available.count(), 0);

        t.configure();
        t.store.list = {event("a", 10)};
        t.reload();
        EXPECT_TRUE(t.today->isAvailable());
        EXPECT_EQ(events.count(), 1);
        EXPECT_EQ(available.count(), 1);

        c.makeUnavailable(t);
        const int readsBefore = t.store.reads;
        t.reload();
        EXPECT_EQ(t.store.reads, readsBefore) << "nothing is read";
        EXPECT_FALSE(t.today->isAvailable());
        EXPECT_TRUE(t.today->events().isEmpty());
        EXPECT_EQ(events.count(), 2);
        EXPECT_EQ(available.count(), 2);
    }
}

TEST(TodayCalendar, TheSameEventsAgainNotifyNobody)
{
    Today t;
    t.configure();
    QSignalSpy events(t.today.get(), &TodayCalendar::eventsChanged);
    QSignalSpy available(t.today.get(), &TodayCalendar::isAvailableChanged);
    t.reload();
    EXPECT_TRUE(t.today->isAvailable()) << "available with no events that day";
    EXPECT_EQ(events.count(), 0);
    EXPECT_EQ(available.count(), 1);

    t.store.list = {event("a", 10), event("b", 11)};
    t.reload();
    t.reload();
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(available.count(), 1);

    // One field of one event differs: a change.
    t.store.list[1].title = QStringLiteral("b2");
    t.reload();
    EXPECT_EQ(events.count(), 2);
}

TEST(TodayCalendarFiles, EditingTheFileGivesOneReloadWithTheNewEvent)
{
    const QString folder = testsupport::freshDir();
    const auto timed = [](int hour) {
        const QDateTime start = day.addSecs(hour * 3600);
        return "DTSTART:" + start.toString("yyyyMMdd'T'HHmmss'Z'").toLatin1() + "\nDTEND:"
               + start.addSecs(1800).toString("yyyyMMdd'T'HHmmss'Z'").toLatin1() + "\nSUMMARY:";
    };
    ASSERT_TRUE(testsupport::writeFileReplacing(folder, "work.ics",
                                                testsupport::icsCalendar(testsupport::icsEvent("one", timed(10) + "One"))));
    platform::calendar::IcsOptions options;
    options.filesFolder = folder;
    options.cacheFolder = testsupport::freshDir();
    platform::calendar::IcsCalendars store(options, QStringList{});
    platform::UserDefaults defaults(QDir(testsupport::freshDir()).filePath(QStringLiteral("Nalto.conf")));
    defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
    CalendarService service(store, defaults, [](std::function<void(bool)> answer) { answer(true); });
    testsupport::ManualClock clock(day.addSecs(9 * 3600));
    TodayCalendar today(service, clock);
    today.setSource(TodayCalendar::Source{&service, true, day});
    today.reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return today.events().size() == 1; }, 20000));
    QSignalSpy events(&today, &TodayCalendar::eventsChanged);

    ASSERT_TRUE(testsupport::writeFileReplacing(
        folder, "work.ics",
        testsupport::icsCalendar(testsupport::icsEvent("one", timed(10) + "One") + testsupport::icsEvent("two", timed(14) + "Two"))));
    // The file watcher reports through the event loop; then the debounce runs on the clock. Reports of
    // the same edit that come later only start the debounce again: on this clock nothing reloads until
    // it is moved on, so none of them can add a reload below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.nextDeadline().has_value(); }, 5000));
    clock.advance(1s);
    // The reload's read answers from the store's worker.
    ASSERT_TRUE(QTest::qWaitFor([&] { return today.events().size() == 2; }, 20000));
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(today.events()[1].title, "Two");
}

} // namespace
