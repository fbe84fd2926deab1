// Call reminders over a calendar store held in memory, on a clock moved by hand, posting through the
// notification center to the tests' own notification server on a private session bus.

#include "nalto/calendar/call_reminders.h"

#include "nalto/calendar/calendar_service.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/power/wake_watch.h"

#include "bus_order.h"
#include "log_capture.h"
#include "logind_standin.h"
#include "manual_clock.h"
#include "memory_calendar.h"
#include "queued_work.h"
#include "notification_server.h"
#include "services.h"
#include "test_env.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using platform::calendar::Participant;
using platform::calendar::StoreEvent;
using testsupport::ManualClock;
using testsupport::NotificationServer;

// 10:00 UTC on a Monday; the tests run in UTC.
const QDateTime base(QDate(2026, 3, 16), QTime(10, 0), QTimeZone::utc());

QDateTime at(qint64 secondsFromBase)
{
    return base.addSecs(secondsFromBase);
}

const auto* const zoneUtc = ::testing::AddGlobalTestEnvironment(new testsupport::ZoneUtc);
using testsupport::MemoryCalendar;

struct EventRow {
    QString id = QStringLiteral("ev");
    QString title = QStringLiteral("Standup");
    qint64 start = 0;        // seconds from base
    qint64 length = 1800;    // seconds
    QString url = QStringLiteral("https://meet.google.com/abc-defg-hij");
    bool attendee = true;
    bool declined = false;
    QString notes;
    bool cancelled = false;
};

StoreEvent storeEvent(const EventRow& row)
{
    StoreEvent event;
    event.identifier = row.id;
    event.title = row.title;
    event.start = at(row.start);
    event.end = at(row.start + row.length);
    if (!row.url.isEmpty())
        event.url = row.url;
    if (!row.notes.isEmpty())
        event.notes = row.notes;
    QList<Participant> people;
    Participant me;
    me.name = QStringLiteral("Me");
    me.isCurrentUser = true;
    me.declined = row.declined;
    people << me;
    if (row.attendee) {
        Participant other;
        other.name = QStringLiteral("Dana Lee");
        people << other;
    }
    event.attendees = people;
    if (row.cancelled)
        event.status = platform::calendar::EventStatus::cancelled;
    return event;
}

// The whole arrangement: calendar, settings, clock, notification center and server, reminders.
struct Reminders {
    explicit Reminders(QDateTime start = base, std::unique_ptr<NotificationServer> serverToUse = nullptr)
        : defaults(QDir(testsupport::freshDir()).filePath(QStringLiteral("Nalto.conf")))
        , clock(std::move(start))
        , server(serverToUse ? std::move(serverToUse) : std::make_unique<NotificationServer>())
    {
        defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
        service = std::make_unique<CalendarService>(store, defaults, [](std::function<void(bool)> answer) { answer(true); });
        center = std::make_unique<platform::notifications::NotificationCenter>(QStringLiteral("Nalto"),
                                                                               QStringLiteral("app.nalto"));
    }

    // A new reminders object over the same settings (the app started again).
    void begin(platform::power::WakeWatch* wake = nullptr)
    {
        reminders = std::make_unique<CallReminders>(*service, defaults, *center, clock, [this](const QUrl& url) {
            opened << url;
            return true;
        });
        reminders->startObserving(wake);
        settle();
    }

    void advance(std::chrono::milliseconds span)
    {
        clock.advance(span);
        settle();
    }

    // Runs the event loop until a round through every way the loop's work travels changes nothing the
    // tests look at: the work queued on the event loop (the passes, the calendar's answers, what the
    // center's answers queued) and a call to the notification server, answered after every post and
    // close sent before it, with what the server said back delivered before that answer.
    void settle()
    {
        const auto snapshot = [this] {
            return std::vector<size_t>{size_t(store.reads), server->notices().size(), server->closeRequests().size(),
                                       size_t(server->openCount()), center->delivered().size(), size_t(opened.size()),
                                       reminders ? reminders->delivered().size() : 0};
        };
        std::vector<size_t> last = snapshot();
        for (int round = 0; round < 100; ++round) {
            ASSERT_TRUE(testsupport::runQueuedWork());
            ASSERT_TRUE(testsupport::serverRoundTrip(QDBusConnection::sessionBus()));
            ASSERT_TRUE(testsupport::runQueuedWork());
            const std::vector<size_t> now = snapshot();
            if (now == last)
                return;
            last = now;
        }
        ADD_FAILURE() << "the reminders never came to rest";
    }

    QStringList titles() const
    {
        QStringList result;
        for (const testsupport::NotifyCall& call : server->notices())
            result << call.title;
        return result;
    }

    platform::UserDefaults defaults;
    MemoryCalendar store;
    ManualClock clock;
    std::unique_ptr<NotificationServer> server;
    std::unique_ptr<CalendarService> service;
    std::unique_ptr<platform::notifications::NotificationCenter> center;
    std::unique_ptr<CallReminders> reminders;
    QList<QUrl> opened;
};

// --- The loop's timing and which events it reminds

std::optional<qint64> loopSleep(const Reminders& r)
{
    const auto* timer = r.clock.timers().at(0);
    return timer->deadline() ? std::optional<qint64>(timer->lastDelay().count()) : std::nullopt;
}

struct LoopCase {
    const char* what;
    std::vector<EventRow> events;
    qint64 now;                          // seconds from base when the loop starts
    QStringList postedAtOnce;            // titles posted by the first pass, in order
    std::optional<qint64> sleepMs;       // the loop's first sleep; none when it ends
};

class ReminderLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ReminderLoop, RemindsWhatIsDueAndSleepsUntilTheNextMoment)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    const LoopCase& c = GetParam();
    Reminders r(at(c.now));
    ASSERT_TRUE(r.server->isRunning());
    QList<StoreEvent> events;
    for (const EventRow& row : c.events)
        events << storeEvent(row);
    r.store.list = events;
    r.begin();
    EXPECT_EQ(r.titles(), c.postedAtOnce);
    EXPECT_EQ(loopSleep(r), c.sleepMs);
}

const EventRow standup{};

EventRow with(EventRow row, auto change)
{
    change(row);
    return row;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReminderLoop,
    ::testing::Values(
        // Due from start − 60 s; a second earlier the loop sleeps until then.
        LoopCase{"due60", {standup}, -60, {"Standup starts in 1 minute"}, 600'000 + 60'000},
        LoopCase{"notDue61", {standup}, -61, {}, 1'000},
        // Due until 599 s after the start; at 600 s the window is over.
        LoopCase{"due599", {standup}, 599, {"Standup has started"}, 1'000},
        LoopCase{"over600", {standup}, 600, {}, std::nullopt},
        // The longest call is 4 hours.
        LoopCase{"longest", {with(standup, [](EventRow& e) { e.length = 14400; })}, 0, {"Standup has started"}, 600'000},
        LoopCase{"tooLong", {with(standup, [](EventRow& e) { e.length = 14401; })}, 0, {}, std::nullopt},
        // No attendee and no known platform; a link without http(s); declined; another day.
        LoopCase{"noAttendeeNoPlatform",
                 {with(standup, [](EventRow& e) { e.attendee = false; e.url = "https://example.com/call"; })}, 0, {},
                 std::nullopt},
        LoopCase{"noScheme", {with(standup, [](EventRow& e) { e.url = "meet.google.com/abc-defg-hij"; })}, 0, {},
                 std::nullopt},
        LoopCase{"declined", {with(standup, [](EventRow& e) { e.declined = true; })}, 0, {}, std::nullopt},
        LoopCase{"cancelled", {with(standup, [](EventRow& e) { e.cancelled = true; })}, 0, {}, std::nullopt},
        // A cancelled occurrence beside the series' next one: only that one, and nothing wakes for the other.
        LoopCase{"cancelledBesideTheNext",
                 {with(standup, [](EventRow& e) { e.cancelled = true; }),
                  with(standup, [](EventRow& e) { e.title = "Tomorrow's"; e.start = 3600; })},
                 -60, {}, 3600'000},
        // The title and notes name Zoom, the link leads elsewhere: no platform, and without attendees no call.
        LoopCase{"lookalikeWithoutAttendees",
                 {with(standup, [](EventRow& e) {
                     e.attendee = false;
                     e.title = "Zoom sync";
                     e.url = "https://zoom.us.evil.example/j/1";
                     e.notes = "Join on zoom.us/j/1";
                 })},
                 0, {}, std::nullopt},
        LoopCase{"otherDay", {with(standup, [](EventRow& e) { e.start = 14 * 3600 + 20; })}, 14 * 3600 - 30, {},
                 std::nullopt},
        // Two due events in order of start; equal starts in the calendar's order.
        LoopCase{"startOrder",
                 {with(standup, [](EventRow& e) { e.id = "b"; e.title = "Later"; e.start = 30; }),
                  with(standup, [](EventRow& e) { e.id = "a"; e.title = "Earlier"; e.start = 10; })},
                 0,
                 {"Earlier starts in 1 minute", "Later starts in 1 minute"},
                 600'000 + 10'000},
        LoopCase{"tieOrder",
                 {with(standup, [](EventRow& e) { e.id = "z"; e.title = "First"; }),
                  with(standup, [](EventRow& e) { e.id = "a"; e.title = "Second"; })},
                 -30,
                 {"First starts in 1 minute", "Second starts in 1 minute"},
                 630'000}),
    [](const auto& info) { return std::string(info.param.what); });

// The clock moved 0.8 s before the loop looks: the next moment is 0.2 s away and the sleep is 1 s.
TEST(ReminderLoopSleep, NeverSleepsLessThanASecond)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    Reminders r(at(-61).addMSecs(800));
    r.store.list = {storeEvent(standup)};
    r.begin();
    EXPECT_TRUE(r.titles().isEmpty());
    EXPECT_EQ(loopSleep(r), 1000);
    r.advance(1s);
    EXPECT_EQ(r.titles(), QStringList{"Standup starts in 1 minute"}) << "0.8 s after start − 60 s";
}

TEST(ReminderLoopSleep, WakesAtTheLeadTimeAndWithdrawsWhenTheWindowCloses)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    Reminders r(at(-300));
    r.store.list = {storeEvent(standup)};
    r.begin();
    EXPECT_TRUE(r.titles().isEmpty());
    r.advance(239s);
    EXPECT_TRUE(r.titles().isEmpty()) << "a second before start − 60 s";
    r.advance(1s);
    ASSERT_EQ(r.titles(), QStringList{"Standup starts in 1 minute"});
    EXPECT_EQ(r.server->openCount(), 1);
    r.advance(659s);
    EXPECT_EQ(r.server->openCount(), 1);
    r.advance(1s);
    EXPECT_EQ(r.server->openCount(), 0) << "the Join window closed";
    EXPECT_TRUE(r.reminders->delivered().empty());
}

// --- Across restarts and changes

TEST(ReminderBookkeeping, ARestartWithinTheWindowDoesNotRemindAgainAndExpiredEntriesLeave)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    Reminders r(at(-60));
    r.store.list = {storeEvent(standup)};
    // An entry of an earlier day whose window is long over, and one still open.
    r.defaults.set(CallReminders::postedKey,
                   QVariantMap{{"old@1", double(base.addDays(-1).toSecsSinceEpoch())},
                               {"other@2", double(at(3600).toSecsSinceEpoch()) + 0.25}});
    r.begin();
    ASSERT_EQ(r.titles().size(), 1);
    const QVariantMap written = r.defaults.value(CallReminders::postedKey).toMap();
    EXPECT_EQ(written.keys(), (QStringList{"ev@" + QString::number(base.toSecsSinceEpoch()), "other@2"}));
    EXPECT_DOUBLE_EQ(written.value("ev@" + QString::number(base.toSecsSinceEpoch())).toDouble(),
                     double(at(600).toSecsSinceEpoch()));
    EXPECT_DOUBLE_EQ(written.value("other@2").toDouble(), double(at(3600).toSecsSinceEpoch()) + 0.25);

    // The app runs again 5 minutes later: the notice is not posted again.
    r.advance(300s);
    r.reminders.reset();
    r.center = std::make_unique<platform::notifications::NotificationCenter>(QStringLiteral("Nalto"),
                                                                             QStringLiteral("app.nalto"));
    r.settle();
    r.begin();
    EXPECT_EQ(r.titles().size(), 1);
}

TEST(ReminderBookkeeping, AStoredMapWithAValueThatIsNoNumberStartsEmpty)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    Reminders r(at(-60));
    r.store.list = {storeEvent(standup)};
    r.defaults.set(CallReminders::postedKey,
                   QVariantMap{{"ev@" + QString::number(base.toSecsSinceEpoch()), double(at(600).toSecsSinceEpoch())},
                               {"bad", QStringLiteral("soon")}});
    r.begin();
    EXPECT_EQ(r.titles().size(), 1) << "the whole map was dropped, so the event is reminded";
}

TEST(ReminderBookkeeping, AMovedEventIsWithdrawnAndRemindedAtItsNewTime)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    Reminders r(at(-60));
    r.store.list = {storeEvent(standup)};
    r.begin();
    ASSERT_EQ(r.server->openCount(), 1);
    r.store.replace({storeEvent(with(standup, [](EventRow& e) { e.start = 1800; }))});
    r.settle();
    EXPECT_EQ(r.server->openCount(), 0) << "the old occurrence's notice is stale";
    EXPECT_EQ(r.titles().size(), 1);
    r.advance(1800s - 1s);
    EXPECT_EQ(r.titles().size(), 1);
    r.advance(1s);
    EXPECT_EQ(r.titles(), (QStringList{"Standup starts in 1 minute", "Standup starts in 1 minute"}));
    EXPECT_EQ(r.server->openCount(), 1);
}

TEST(ReminderBookkeeping, ACancelledEventIsWithdrawnAndNotRemindedAgain)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    Reminders r(at(-60));
    r.store.list = {storeEvent(standup)};
    r.begin();
    ASSERT_EQ(r.server->openCount(), 1);
    r.store.replace({storeEvent(with(standup, [](EventRow& e) { e.cancelled = true; }))});
    r.settle();
    EXPECT_EQ(r.server->openCount(), 0) << "the cancelled call's notice is stale";
    EXPECT_TRUE(r.reminders->delivered().empty());
    EXPECT_EQ(loopSleep(r), std::nullopt) << "nothing ahead";
    r.advance(60s);
    EXPECT_EQ(r.titles().size(), 1);
}

TEST(ReminderBookkeeping, EitherSettingTurnedOffWithdrawsTheNoticeAtOnce)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    for (QLatin1StringView key : {AppSettings::Key::callReminders, AppSettings::Key::calendarMatching}) {
        SCOPED_TRACE(key.data());
        Reminders r(at(-60));
        r.store.list = {storeEvent(standup)};
        r.begin();
        ASSERT_EQ(r.server->openCount(), 1);
        r.defaults.set(key, false);
        r.reminders->restart();
        r.settle();
        EXPECT_EQ(r.server->openCount(), 0);
        EXPECT_TRUE(r.reminders->delivered().empty());
        EXPECT_EQ(r.reminders->reminded().size(), 1u) << "what was reminded stays reminded";
    }
}

// --- The loop's triggers

TEST(ReminderTriggers, WithNothingAheadTheLoopEndsAndEachTriggerStartsItAgain)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    NALTO_NEED_SERVICE(testsupport::systemBus());
    testsupport::LogindStandIn logind;
    ASSERT_TRUE(logind.ownsName());
    // A connection of its own: the GUI application may have reached for the system bus before the
    // stand-in's address was set.
    platform::power::WakeWatch wake(QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), QStringLiteral("wake-watch")));
    ASSERT_TRUE(wake.isWatching());

    Reminders r(at(0));
    r.begin(&wake);
    EXPECT_EQ(r.store.reads, 1);
    // Ended: time passing (short of midnight) reads nothing.
    r.advance(3600s);
    EXPECT_EQ(r.store.reads, 1);

    struct Trigger {
        const char* what;
        std::function<void()> fire;
    };
    const std::vector<Trigger> triggers{
        {"calendar changed", [&] { r.store.replace({}); }},
        {"app active", [&] { emit qGuiApp->applicationStateChanged(Qt::ApplicationActive); }},
        {"woke", [&] { ASSERT_TRUE(logind.prepareForSleep(false)); }},
        {"midnight", [&] { r.advance(std::chrono::milliseconds(r.clock.now().msecsTo(base.addDays(1).addSecs(-36000)))); }},
    };
    for (const Trigger& trigger : triggers) {
        SCOPED_TRACE(trigger.what);
        const int before = r.store.reads;
        trigger.fire();
        r.settle();
        EXPECT_EQ(r.store.reads, before + 1);
    }
    // Going to sleep and an inactive app start nothing.
    const int before = r.store.reads;
    ASSERT_TRUE(logind.prepareForSleep(true));
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    r.settle();
    EXPECT_EQ(r.store.reads, before);
}

TEST(ReminderTriggers, MidnightIsArmedAgainWhenItFires)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    Reminders r(at(0));
    r.begin();
    const int first = r.store.reads;
    r.advance(14h);
    EXPECT_EQ(r.store.reads, first + 1) << "midnight";
    r.advance(24h);
    EXPECT_EQ(r.store.reads, first + 2) << "the next midnight";
}

// --- The notices

// Stands in for the desktop's handler of https links.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST(ReminderNotice, TitleBodyActionsAndUserInfo)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    struct Case {
        const char* what;
        qint64 now;
        EventRow event;
        QString title;
        QString body;
    };
    const std::vector<Case> cases{
        {"45 s before", -45, standup, "Standup starts in 1 minute", "Click to join on Google Meet."},
        {"5 s after", 5, standup, "Standup has started", "Click to join on Google Meet."},
        {"zoom", -45, with(standup, [](EventRow& e) { e.url = "https://acme.zoom.us/j/123"; }), "Standup starts in 1 minute",
         "Click to join on Zoom."},
        {"huddle", -45, with(standup, [](EventRow& e) { e.url = "https://app.slack.com/huddle/T1/C2"; }),
         "Standup starts in 1 minute", "Click to join the Slack huddle."},
        {"huddle path on slack.com", -45,
         with(standup, [](EventRow& e) { e.url = "https://acme.slack.com/huddle/T1/C2"; }), "Standup starts in 1 minute",
         "Click to join the Slack huddle."},
        {"unknown host", -45, with(standup, [](EventRow& e) { e.url = "https://example.com/call"; }),
         "Standup starts in 1 minute", "Click to join the call."},
        // The notes name a service; the link leads elsewhere.
        {"zoom only in the notes", -45,
         with(standup,
              [](EventRow& e) {
                  e.url = "https://evil.example/zoom.us/j/1";
                  e.notes = "Dial in via https://zoom.us/j/999 if needed";
              }),
         "Standup starts in 1 minute", "Click to join the call."},
        {"lookalike host", -45, with(standup, [](EventRow& e) { e.url = "https://meet.google.com.evil.example/x"; }),
         "Standup starts in 1 minute", "Click to join the call."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reminders r(at(c.now));
        r.store.list = {storeEvent(c.event)};
        r.begin();
        ASSERT_EQ(r.server->notices().size(), 1u);
        const testsupport::NotifyCall& call = r.server->notices().front();
        EXPECT_EQ(call.title, c.title);
        EXPECT_EQ(call.body, c.body);
        EXPECT_EQ(call.appName, "Nalto");
        EXPECT_EQ(call.hints.value("desktop-entry").toString(), "app.nalto");
        EXPECT_EQ(call.expireTimeout, -1);
        EXPECT_EQ(call.actions, (QStringList{"default", "", "join-call", "Join"}));
        const std::vector<platform::notifications::Notice> shown = r.center->delivered();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].identifier, "call-reminder-ev@" + QString::number(base.toSecsSinceEpoch()));
        EXPECT_EQ(shown[0].category, "call-reminder");
        EXPECT_EQ(shown[0].userInfo.value("url").toString(), c.event.url);
        EXPECT_DOUBLE_EQ(shown[0].userInfo.value("joinUntil").toDouble(), double(at(600).toSecsSinceEpoch()));
    }
}

TEST(ReminderClick, OpensInsideTheJoinWindowAndOnlyClosesOtherwise)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    struct Case {
        const char* what;
        QString url;
        QString action;
        qint64 clickAt; // seconds from base
        bool opens;
    };
    const std::vector<Case> cases{
        {"join a second before", "https://meet.google.com/abc-defg-hij", "join-call", 599, true},
        {"the notice itself", "https://meet.google.com/abc-defg-hij", "default", 30, true},
        {"at joinUntil", "https://meet.google.com/abc-defg-hij", "join-call", 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reminders r(at(-60));
        r.store.list = {storeEvent(with(standup, [&](EventRow& e) { e.url = c.url; }))};
        r.begin();
        ASSERT_EQ(r.server->notices().size(), 1u);
        const uint id = r.server->notices().front().id;
        // Hold the loop still: the click is answered whatever the loop does.
        r.clock.setWallClock(at(c.clickAt));
        LogCapture log;
        ASSERT_TRUE(r.server->invokeAction(id, c.action));
        r.settle();
        EXPECT_EQ(r.opened, c.opens ? QList<QUrl>{QUrl(c.url)} : QList<QUrl>{});
        EXPECT_EQ(log.count("Ignored a call reminder clicked after its Join window"), c.opens ? 0 : 1);
        EXPECT_EQ(r.server->openCount(), 0) << "the click closes the notice";
    }
}

TEST(ReminderClick, ALinkWithoutASchemeOnlyCloses)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    Reminders r(at(0));
    r.begin();
    LogCapture log;
    r.reminders->handleClick(QStringLiteral("meet.google.com/abc"), double(at(600).toSecsSinceEpoch()),
                             QStringLiteral("call-reminder-x@1"));
    r.reminders->handleClick(std::nullopt, double(at(600).toSecsSinceEpoch()), QStringLiteral("call-reminder-x@1"));
    r.reminders->handleClick(QStringLiteral("https://meet.google.com/abc"), std::nullopt, QStringLiteral("call-reminder-x@1"));
    EXPECT_TRUE(r.opened.isEmpty());
    EXPECT_EQ(log.count("Ignored a call reminder clicked after its Join window"), 3);
}

TEST(ReminderClick, OpensThroughTheDesktopsUrlHandler)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    Reminders r(at(-60));
    r.store.list = {storeEvent(standup)};
    r.reminders = std::make_unique<CallReminders>(*r.service, r.defaults, *r.center, r.clock);
    r.reminders->startObserving(nullptr);
    r.settle();
    ASSERT_EQ(r.server->notices().size(), 1u);
    ASSERT_TRUE(r.server->invokeAction(r.server->notices().front().id, QStringLiteral("join-call")));
    // The click travels over the bus; what the handler was given is all there is to wait on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !catcher.urls.isEmpty(); }, 30'000));
    r.settle();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(standup.url)});
}

TEST(ReminderClick, TheSameSignalFromAnotherConnectionDoesNothing)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    Reminders r(at(-60));
    r.store.list = {storeEvent(standup)};
    r.begin();
    ASSERT_EQ(r.server->notices().size(), 1u);
    QDBusConnection other = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("not-the-server"));
    ASSERT_TRUE(testsupport::sendActionInvoked(other, r.server->notices().front().id, QStringLiteral("join-call")));
    // The signal has been delivered to the center's connection, if at all, once an answer from the
    // same sender has; then what it set off has run.
    ASSERT_TRUE(testsupport::awaitMessagesFrom(QDBusConnection::sessionBus(), other.baseService()));
    r.settle();
    QDBusConnection::disconnectFromBus(QStringLiteral("not-the-server"));
    EXPECT_TRUE(r.opened.isEmpty());
    EXPECT_EQ(r.server->openCount(), 1);
}

TEST(ReminderPost, TurnedOffWhileTheServerIsAddingClosesTheNoticeOnceItExists)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    Reminders r(at(-60));
    r.store.list = {storeEvent(standup)};
    r.server->hold();
    r.begin();
    ASSERT_EQ(r.server->notices().size(), 1u);
    r.defaults.set(AppSettings::Key::callReminders, false);
    r.reminders->restart();
    r.settle();
    EXPECT_TRUE(r.server->closeRequests().empty()) << "nothing to close before the server answers";
    r.server->release();
    r.settle();
    EXPECT_EQ(r.server->closeRequests(), std::vector<uint>{r.server->notices().front().id});
    EXPECT_EQ(r.server->openCount(), 0);
    EXPECT_TRUE(r.center->delivered().empty());
}

TEST(ReminderPost, WithoutAServerTheFailureIsLoggedAndNotRetried)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    auto server = std::make_unique<NotificationServer>();
    server->stop();
    Reminders r(at(-60), std::move(server));
    r.store.list = {storeEvent(standup)};
    LogCapture log;
    r.begin();
    r.settle();
    r.store.replace(r.store.list);
    r.settle();
    int failures = 0;
    for (const QString& line : log.messages())
        failures += line.startsWith("Call reminder failed: ") ? 1 : 0;
    EXPECT_EQ(failures, 1) << qPrintable(log.messages().join('\n'));
    EXPECT_TRUE(r.reminders->delivered().empty());
    EXPECT_EQ(r.reminders->reminded().size(), 1u);
}

} // namespace

#include "call_reminders_test.moc"
