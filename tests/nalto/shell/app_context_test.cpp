// The app object over a fresh data root with the real services: the order it builds them in, the one
// store they share, what a damaged or locked store does to start-up, and the launch check.

#include "nalto/shell/app_context.h"

#include "brisko/updater/app_updater.h"
#include "nalto/calendar/desktop_calendars.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/files/data_directory.h"
#include "nalto/ui/dashboard/next_meeting_strip.h"
#include "nalto/ui/dashboard/today_details.h"
#include "nalto/ui/dashboard/today_row.h"
#include "nalto/ui/dashboard/today_view.h"
#include "nalto/ui/kit/window_placement.h"
#include "nalto/ui/dashboard/dashboard_window.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/ui/tray/menu_bar_view.h"
#include "nalto/ui/tray/tray_item.h"
#include "nalto/metrics/meeting_performance_adapter.h"
#include "nalto/metrics/crash_reporting.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/search/search_index_client.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/ui/settings/settings_window.h"
#include "nalto/ui/setup/setup_view.h"
#include "nalto/shell/app_delegate.h"
#include "nalto/shell/single_instance.h"
#include "nalto/store/session_store.h"
#include "nalto/system/app_settings.h"
#include "nalto/system/first_run.h"
#include "platform/defaults/user_defaults.h"
#include "platform/shortcuts/global_shortcuts.h"

#include "bus_order.h"
#include "ics_files.h"
#include "memory_calendar.h"
#include "notification_server.h"
#include "shortcuts_portal.h"
#include "task_wait.h"
#include "log_capture.h"
#include "queued_work.h"
#include "services.h"
#include "settings_file.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

namespace {

using testsupport::NotificationServer;

const QUuid leftPending = QUuid::fromString(QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0"));

// A hub with a signed-in switch that keeps what the app object hands it.
class FakeHub : public AppHub {
public:
    explicit FakeHub(bool signedIn) : signedIn(signedIn) {}
    bool isSignedIn() const override { return signedIn; }
    void setOnUpdateRequired(std::function<void(bool)> handler) override { updateRequired = std::move(handler); }
    void setOnRelayNotice(std::function<void(const QString&)> handler) override { relayNotice = std::move(handler); }
    void setOnAccountChanged(std::function<void()> handler) override { accountChanged = std::move(handler); }

    bool signedIn = false;
    std::function<void()> accountChanged;
    std::function<void(bool)> updateRequired;
    std::function<void(const QString&)> relayNotice;
};

class AppObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::sessionBus());
        root = testsupport::freshDir("data");
        qputenv("NALTO_DATA_HOME", QFile::encodeName(root));
        ASSERT_TRUE(DataDirectory::prepare(DataDirectory::root()));
        defaults = std::make_unique<platform::UserDefaults>(QDir(root).filePath("settings.conf"));
        server = std::make_unique<NotificationServer>();
    }
    void TearDown() override { qunsetenv("NALTO_DATA_HOME"); }

    AppContext::Environment environment()
    {
        AppContext::Environment env;
        env.defaults = defaults.get();
        env.calendarStore = desktopCalendars ? nullptr : &calendars;
        env.calendarQuestion = question;
        env.makeHub = [this](const AppHubServices& services) {
            hubStore = &services.store;
            hubIndex = &services.searchIndex;
            hubDefaults = &services.defaults;
            auto hub = std::make_unique<FakeHub>(signedIn);
            hub_ = hub.get();
            return hub;
        };
        env.updater = [this] {
            return brisko::UpdaterEnvironment::system(*defaults);
        };
        env.applyDockVisibility = [](bool) {};
        env.recordLaunchForWhatsNew = [this](bool returning) { whatsNewReturning.push_back(returning); };
        env.preferredLanguages = preferred;
        env.arguments = arguments;
        env.isDevBuild = devBuild;
        env.onStep = [this](const QString& name) { steps << name; };
        return env;
    }
    std::unique_ptr<AppContext> make() { return make(environment()); }
    std::unique_ptr<AppContext> make(AppContext::Environment env)
    {
        auto made = AppContext::make(std::move(env));
        EXPECT_TRUE(made) << (made ? "" : qPrintable(made.error().message));
        if (!made)
            return nullptr;
        auto context = std::move(*made);
        QObject::connect(&context->windows(), &WindowRouter::openRequested,
                         [this](const QString& id) { opened << id; });
        return context;
    }
    static QString storePath() { return DataDirectory::storeURL(); }
    static QDir dataRoot() { return QDir(DataDirectory::root()); }

    QString root;
    testsupport::MemoryCalendar calendars;
    bool desktopCalendars = false; // the app's own: the desktop's calendars and the user's files
    CalendarService::AccessQuestion question;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<NotificationServer> server;
    QStringList steps;
    QStringList opened;
    std::vector<bool> whatsNewReturning;
    SessionStore* hubStore = nullptr;
    SearchIndexClient* hubIndex = nullptr;
    platform::UserDefaults* hubDefaults = nullptr;
    FakeHub* hub_ = nullptr;
    bool signedIn = false;
    bool devBuild = false;
    QStringList preferred{QStringLiteral("en-US")};
    QStringList arguments;
};

TEST_F(AppObject, BuildsItsServicesInOrderOverOneStore)
{
    defaults->set(QString::fromLatin1(SearchIndexClient::pendingKey),
                  QStringList{leftPending.toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("not-a-uuid")});
    auto context = make();
    ASSERT_TRUE(context);
    EXPECT_EQ(steps, (QStringList{"appDelegate", "modelContainer", "searchIndex", "searchIndexClient", "sessionStore",
                                  "searchIndexClient.start", "orchestrator", "mcp", "updater", "updateRequired",
                                  "shortcuts.orchestrator", "shortcuts.store"}));
    // One store in the coordinator, the hub and the shortcuts.
    EXPECT_EQ(&context->orchestrator().store(), &context->store());
    EXPECT_EQ(hubStore, &context->store());
    // The hub searches through the app's one index client and reads the app's settings.
    EXPECT_EQ(hubIndex, &context->searchIndexClient());
    EXPECT_EQ(hubDefaults, defaults.get());
    EXPECT_EQ(context->shortcuts().store, &context->store());
    EXPECT_EQ(context->shortcuts().orchestrator, &context->orchestrator());
    // What the last run left pending is picked up while the services are built, before any window.
    EXPECT_EQ(context->searchIndexClient().carried(), QSet<QUuid>{leftPending});
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(context->hasDashboard());
    EXPECT_FALSE(context->storeWasSetAside());
    // The coordinator's start-up work waits for the first surface.
    EXPECT_FALSE(context->startUpWorkDone());
}

TEST_F(AppObject, TheRelaysUpdateVerdictReachesTheUpdaterWithNoWindowOpen)
{
    auto context = make();
    ASSERT_TRUE(context && hub_ && hub_->updateRequired);
    hub_->updateRequired(true);
    EXPECT_TRUE(context->updater().isUpdateRequired());
    hub_->updateRequired(false);
    EXPECT_FALSE(context->updater().isUpdateRequired());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AppObject, TheLazyObjectsAreMadeOnFirstUseOnly)
{
    auto context = make();
    ASSERT_TRUE(context);
    steps.clear();
    context->setup();
    context->dashboard();
    context->setup();
    context->todayCalendar();
    EXPECT_EQ(steps, (QStringList{"setup", "dashboard", "todayCalendar"}));
}

TEST_F(AppObject, TheCoordinatorAndTheDashboardShareOneWakeWatch)
{
    LogCapture log;
    AppContext::Environment env = environment();
    // A bus without logind: each watch made on it says so in one line.
    env.wakeBus = QDBusConnection(QStringLiteral("no-system-bus"));
    auto made = AppContext::make(std::move(env));
    ASSERT_TRUE(made);
    (*made)->dashboard();
    EXPECT_EQ(log.count(QStringLiteral("No logind on the system bus: waking from sleep is not noticed")), 1);
}

TEST_F(AppObject, TheCoordinatorMeasuresThroughTheSharedCollectorAndTheHubsActivityLabel)
{
    auto context = make();
    ASSERT_TRUE(context);
    SessionOrchestrator& coordinator = context->orchestrator();
    // Not the inert stand-in that measures nothing: the app's one collector, measuring while the
    // user shares diagnostics.
    EXPECT_NE(dynamic_cast<MeetingPerformanceAdapter*>(&coordinator.performance()), nullptr);
    EXPECT_EQ(coordinator.performance().measuring(), CrashReporting::isSharing());
    // Transcription and diarization name themselves on the label that stall reports carry.
    EXPECT_EQ(coordinator.pipeline().activity.get(), &CrashReporting::shared().activity());
}

TEST_F(AppObject, ADamagedStoreIsSetAsideOnceAndTheUserIsToldWhere)
{
    {
        // A working store with an index beside it, then both files overwritten with garbage.
        auto context = make();
        ASSERT_TRUE(context);
    }
    ASSERT_TRUE(dataRoot().mkpath("SearchIndex"));
    QFile oldIndex(dataRoot().filePath("SearchIndex/old-index"));
    ASSERT_TRUE(oldIndex.open(QIODevice::WriteOnly));
    oldIndex.close();
    for (const QString& name : {QStringLiteral("default.store"), QStringLiteral("default.store-wal")}) {
        QFile file(dataRoot().filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'x'));
    }
    QFile::remove(dataRoot().filePath("default.store-shm"));

    auto context = make();
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->storeWasSetAside());
    const QStringList broken = dataRoot().entryList({"default.store.broken-*"}, QDir::Files, QDir::Name);
    ASSERT_EQ(broken.size(), 2) << qPrintable(broken.join(", "));
    EXPECT_EQ(broken[1], broken[0] + "-wal"); // one time stamp
    // The old index went with the store (a new one is built from the empty store).
    EXPECT_FALSE(dataRoot().exists("SearchIndex/old-index"));
    auto meetings = context->store().reads().recentSessions(10);
    ASSERT_TRUE(meetings);
    EXPECT_TRUE(meetings->empty());
    auto created = context->store().createSession(Platform::Zoom, TranscriptionLocale::enUS);
    EXPECT_TRUE(created);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->notices().size() == 1; }, 5000));
    EXPECT_TRUE(server->notices()[0].body.contains(broken[0])) << qPrintable(server->notices()[0].body);
    EXPECT_TRUE(server->notices()[0].body.contains("Sessions"));
    // Whatever the start queued has run, and the server has had every call the app sent it.
    ASSERT_TRUE(testsupport::runQueuedWork());
    ASSERT_TRUE(testsupport::awaitMessagesFrom(QDBusConnection(QStringLiteral("notification-server")),
                                               QDBusConnection::sessionBus().baseService()));
    EXPECT_EQ(server->notices().size(), 1u);
}

TEST_F(AppObject, AStoreLockedByAnotherProcessStopsStartUpAndStaysAsItWas)
{
    {
        auto context = make();
        ASSERT_TRUE(context);
        ASSERT_TRUE(context->store().createSession(Platform::Zoom, TranscriptionLocale::enUS));
    }
    const QByteArray before = testsupport::fileBytes(storePath());
    ASSERT_FALSE(before.isEmpty());
    // Another process holds the store with an exclusive lock until its standard input closes.
    QProcess holder;
    holder.start("/usr/bin/python3",
                 {"-c", "import sqlite3, sys\n"
                        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                        "c.execute('PRAGMA locking_mode=EXCLUSIVE')\n"
                        "c.execute('BEGIN EXCLUSIVE')\n"
                        "print('held', flush=True)\n"
                        "sys.stdin.read()\n",
                  storePath()});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << holder.readAllStandardError().constData();
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), "held");

    steps.clear();
    auto made = AppContext::make(environment());
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().message.isEmpty());
    EXPECT_FALSE(made.error().message.startsWith("ModelContainer init failed even after quarantine"));
    EXPECT_EQ(steps, QStringList{"appDelegate"});
    EXPECT_TRUE(dataRoot().entryList({"default.store.broken-*"}).isEmpty());
    holder.closeWriteChannel();
    holder.waitForFinished(5000);
    EXPECT_EQ(testsupport::fileBytes(storePath()), before);
}

TEST_F(AppObject, AStoreThatFailsAgainAfterBeingSetAsideGivesTheQuarantineMessage)
{
    QFile garbage(storePath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    // Every name the set-aside could pick in the next minute is taken by a folder with something in
    // it, so the damaged file stays where it is and the second open fails like the first.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int s = -2; s < 60; ++s) {
        const QString name = "default.store.broken-" + DataDirectory::quarantineTimeText(now.addSecs(s));
        ASSERT_TRUE(dataRoot().mkpath(name + "/kept"));
    }
    auto made = AppContext::make(environment());
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().message.startsWith("ModelContainer init failed even after quarantine: "))
        << qPrintable(made.error().message);
}

// --- The launch check ------------------------------------------------------------------------------

TEST_F(AppObject, AFreshInstallSeedsTheLanguagesAndOpensSetupAtWelcome)
{
    preferred = {QStringLiteral("de-DE"), QStringLiteral("en-US")};
    auto context = make();
    ASSERT_TRUE(context);
    QWidget* shown = nullptr;
    context->windows().registerWindow(QStringLiteral("setup"), [&shown] { return shown = new QWidget; });
    context->prepareLaunch();
    EXPECT_EQ(context->launchKind(), LaunchKind::firstRun);
    EXPECT_EQ(AppSettings::enabledLanguages(*defaults),
              (std::vector<TranscriptionLocale>{TranscriptionLocale::enUS, TranscriptionLocale::deDE}));
    EXPECT_EQ(AppSettings::transcriptionLocale(*defaults), TranscriptionLocale::automatic);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(defaults->boolValue("firstRunDone"));
    EXPECT_TRUE(defaults->boolValue("setupShown"));
    EXPECT_EQ(context->setup().step(), FirstRun::Step::welcome);
    EXPECT_EQ(opened, QStringList{"setup"});
    EXPECT_EQ(whatsNewReturning, std::vector<bool>{false});
    delete shown;
}

// Without a setup window to show, nothing marks the first run as over: the next launch is a first run
// again, and its languages stay as the first one seeded them.
TEST_F(AppObject, AFirstRunWithoutASetupWindowIsAFirstRunAgainNextTime)
{
    preferred = {QStringLiteral("de-DE"), QStringLiteral("en-US")};
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        opened.clear();
        auto context = make();
        ASSERT_TRUE(context);
        context->prepareLaunch();
        EXPECT_EQ(context->launchKind(), LaunchKind::firstRun);
        EXPECT_EQ(opened, QStringList{"setup"});
        EXPECT_FALSE(defaults->boolValue("firstRunDone"));
        EXPECT_FALSE(defaults->boolValue("setupShown"));
        EXPECT_EQ(AppSettings::enabledLanguages(*defaults),
                  (std::vector<TranscriptionLocale>{TranscriptionLocale::enUS, TranscriptionLocale::deDE}));
    }
}

TEST_F(AppObject, OneEnglishLanguageLeavesTheLanguageOfNewMeetingsAsItWas)
{
    AppSettings::setTranscriptionLocale(*defaults, TranscriptionLocale::enUS);
    auto context = make();
    ASSERT_TRUE(context);
    context->prepareLaunch();
    EXPECT_EQ(AppSettings::enabledLanguages(*defaults), std::vector<TranscriptionLocale>{TranscriptionLocale::enUS});
    EXPECT_EQ(AppSettings::transcriptionLocale(*defaults), TranscriptionLocale::enUS);
}

struct ExistingCase {
    const char* name;
    bool signedIn;
    bool hasMeeting;
};

class ExistingUser : public AppObject, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingUser, IsMarkedWithoutSetup)
{
    signedIn = GetParam().signedIn;
    if (GetParam().hasMeeting) {
        // A meeting an earlier version stored, before the first run was tracked.
        auto earlier = make();
        ASSERT_TRUE(earlier);
        ASSERT_TRUE(earlier->store().createSession(Platform::Zoom, TranscriptionLocale::enUS));
        earlier.reset();
    }
    auto context = make();
    ASSERT_TRUE(context);
    opened.clear();
    const QVariant languagesBefore = defaults->value(AppSettings::Key::enabledLanguages);
    context->prepareLaunch();
    EXPECT_EQ(context->launchKind(), LaunchKind::existingUser);
    EXPECT_TRUE(defaults->boolValue("firstRunDone"));
    EXPECT_FALSE(defaults->contains("setupShown"));
    EXPECT_EQ(defaults->value(AppSettings::Key::enabledLanguages), languagesBefore);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(whatsNewReturning, std::vector<bool>{true});
}

INSTANTIATE_TEST_SUITE_P(Launches, ExistingUser,
                         ::testing::Values(ExistingCase{"SignedOutWithMeetings", false, true},
                                           ExistingCase{"SignedInWithoutMeetings", true, false}),
                         [](const ::testing::TestParamInfo<ExistingCase>& info) { return std::string(info.param.name); });

TEST_F(AppObject, ShowSetupInADevelopmentBuildOpensSetupAtEveryLaunch)
{
    devBuild = true;
    arguments = {QStringLiteral("--show-setup")};
    defaults->set("firstRunDone", true);
    AppSettings::setEnabledLanguages(*defaults, {TranscriptionLocale::frFR});
    FirstRun::saveFinishedSteps(*defaults, {FirstRun::Step::welcome, FirstRun::Step::signIn});
    for (int launch = 0; launch < 2; ++launch) {
        opened.clear();
        auto context = make();
        ASSERT_TRUE(context);
        context->prepareLaunch();
        EXPECT_EQ(context->launchKind(), LaunchKind::firstRun);
        EXPECT_EQ(opened, QStringList{"setup"});
        EXPECT_EQ(context->setup().step(), FirstRun::Step::choices);
        EXPECT_EQ(AppSettings::enabledLanguages(*defaults), std::vector<TranscriptionLocale>{TranscriptionLocale::frFR});
    }
    // Without the flag, or in a release build, the same settings give an ordinary launch.
    devBuild = false;
    auto context = make();
    ASSERT_TRUE(context);
    context->prepareLaunch();
    EXPECT_EQ(context->launchKind(), LaunchKind::regular);
}

TEST_F(AppObject, ALaterLaunchOpensTheDashboardOnlyOnceTheHooksAreInstalled)
{
    defaults->set("firstRunDone", true);
    auto context = make();
    ASSERT_TRUE(context);
    context->delegate().reopen();
    EXPECT_TRUE(opened.isEmpty());
    context->prepareLaunch();
    EXPECT_EQ(context->launchKind(), LaunchKind::regular);
    EXPECT_TRUE(opened.isEmpty());
    context->delegate().reopen();
    EXPECT_EQ(opened, QStringList{"dashboard"});
    // A second appearance only reinstalls the hooks; the check is not made again.
    defaults->remove("firstRunDone");
    context->prepareLaunch();
    EXPECT_EQ(context->launchKind(), LaunchKind::regular);
    EXPECT_EQ(whatsNewReturning.size(), 1u);
}

TEST_F(AppObject, AMeetingLinkHeldBeforeTheHooksSelectsTheMeetingOnceTheyAreIn)
{
    defaults->set("firstRunDone", true);
    auto context = make();
    ASSERT_TRUE(context);
    context->delegate().openURLs({QUrl("nalto://meeting/" + leftPending.toString(QUuid::WithoutBraces))});
    EXPECT_TRUE(opened.isEmpty());
    context->prepareLaunch();
    EXPECT_EQ(opened, QStringList{"dashboard"});
    ASSERT_TRUE(context->dashboard().navigation().selection());
    EXPECT_TRUE(context->dashboard().navigation().selection()->isMeeting(leftPending));
}

TEST_F(AppObject, TheSettingsHookOpensTheSettingsWindow)
{
    auto context = make();
    ASSERT_TRUE(context);
    context->prepareLaunch();
    opened.clear();
    context->dashboard().openSettings(nalto::ui::SettingsPage::general);
    EXPECT_EQ(opened, QStringList{"settings"});
}

// The "settings" route makes the window once, however often it is asked, at the page asked for; the
// dashboard window's File → Settings… (Ctrl+,) asks for General.
TEST_F(AppObject, TheSettingsRouteMakesOneWindowAtThePageAskedFor)
{
    defaults->set("firstRunDone", true);
    auto context = make();
    ASSERT_TRUE(context);
    context->showSurfaces([] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.contains("dashboard"); }, 5000));
    for (int i = 0; i < 3; ++i)
        context->dashboard().openSettings(nalto::ui::SettingsPage::summaries);
    EXPECT_EQ(opened.count("settings"), 3);
    auto* window = qobject_cast<nalto::ui::SettingsWindow*>(context->windows().window("settings"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->tabs()->currentIndex(), int(nalto::ui::SettingsPage::summaries));
    EXPECT_EQ(window->size(), QSize(600, 460));
    EXPECT_TRUE(window->generalPage());
    window->close();
    EXPECT_EQ(context->dashboard().settingsPage(), nalto::ui::SettingsPage::summaries);

    auto* dashboardWindow = qobject_cast<nalto::ui::DashboardWindow*>(context->windows().window("dashboard"));
    ASSERT_TRUE(dashboardWindow);
    EXPECT_EQ(dashboardWindow->settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    dashboardWindow->settingsAction()->trigger();
    EXPECT_EQ(context->windows().window("settings"), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->tabs()->currentIndex(), int(nalto::ui::SettingsPage::general));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() == 400; }, 5000));
}

// A first run with the surfaces up opens the setup window at welcome. The window is made once; a later
// opening shows it again at the step its opener set.
TEST_F(AppObject, AFirstRunOpensTheSetupWindowAtWelcome)
{
    auto context = make();
    ASSERT_TRUE(context);
    context->showSurfaces([] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.contains("setup"); }, 5000));
    EXPECT_EQ(context->launchKind(), LaunchKind::firstRun);
    auto* window = qobject_cast<nalto::ui::SetupView*>(context->windows().window("setup"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Set Up Nalto");
    EXPECT_EQ(window->shownStep(), FirstRun::Step::welcome);
    EXPECT_TRUE(defaults->boolValue("firstRunDone"));
    EXPECT_TRUE(defaults->boolValue("setupShown"));

    window->continueButton()->click();
    EXPECT_EQ(window->shownStep(), FirstRun::Step::signIn);
    window->close();
    context->setup().setStep(FirstRun::Step::welcome);
    context->setup().startAtFirstUnfinishedStep(context->hub().isSignedIn());
    ASSERT_TRUE(context->windows().open("setup"));
    EXPECT_EQ(context->windows().window("setup"), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->shownStep(), FirstRun::Step::signIn);
}

// --- The surfaces --------------------------------------------------------------------------------

// The private bus has no tray watcher and the offscreen platform no XEmbed tray: the window stands in.
TEST_F(AppObject, WithoutATrayTheLaunchCheckRunsAndTheDashboardOpensWithItsBanner)
{
    defaults->set("firstRunDone", true);
    auto context = make();
    ASSERT_TRUE(context);
    context->showSurfaces([] {});
    ASSERT_TRUE(context->tray() && context->panel() && context->controls());
    EXPECT_FALSE(context->tray()->hasTray());
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.contains("dashboard"); }, 5000));
    EXPECT_EQ(context->launchKind(), LaunchKind::regular);
    auto* window = qobject_cast<nalto::ui::DashboardWindow*>(context->windows().window("dashboard"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->showsNoTrayBanner());
    // At its first size, or as much of it as the screen has room for (the offscreen screen is 800 × 600).
    const QSize first = nalto::ui::DashboardWindow::firstSize.boundedTo(nalto::ui::roomFor(*window));
    EXPECT_GE(window->width(), first.width());
    EXPECT_GE(window->height(), first.height());
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()));
    // A second call makes nothing again.
    auto* tray = context->tray();
    context->showSurfaces([] {});
    EXPECT_EQ(context->tray(), tray);
}

// "Open Latest Meeting" with the surfaces up: the dashboard opens on the latest meeting's page, from
// whichever day it is, and the answer says so. Before the window's hooks are in, the meeting waits for
// them and the answer is the same.
TEST_F(AppObject, OpenLatestOpensTheLatestMeetingsPage)
{
    defaults->set("firstRunDone", true);
    auto context = make();
    ASSERT_TRUE(context);
    const QDateTime now = QDateTime::currentDateTime();
    const auto add = [&](const QDateTime& start, const QString& title) {
        auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, start.toUTC(),
                                                        TranscriptionLocale::enUS, title);
        context->store().context().insert(meeting);
        meeting->setStateRaw(QStringLiteral("done"));
        meeting->setEndedAt(start.toUTC().addSecs(30));
        return meeting;
    };
    auto older = add(now.addDays(-3), QStringLiteral("Planning from last week"));
    ASSERT_TRUE(context->store().context().save().ok());

    auto answer = testsupport::finish(context->runShortcut(ShortcutAction::openLatest, false));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "Opening your latest meeting.");
    EXPECT_EQ(context->delegate().pendingMeeting(), older->id());
    EXPECT_TRUE(opened.isEmpty());

    context->showSurfaces([] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.contains("dashboard"); }, 5000));
    EXPECT_EQ(context->delegate().pendingMeeting(), std::nullopt);
    EXPECT_EQ(context->dashboard().navigation().selection(), nalto::ui::Destination::meeting(older->id()));
    auto* window = qobject_cast<nalto::ui::DashboardWindow*>(context->windows().window("dashboard"));
    ASSERT_TRUE(window && window->meetingPage());
    EXPECT_EQ(window->detail()->currentWidget(), static_cast<QWidget*>(window->meetingPage()));
    ASSERT_TRUE(window->meetingPage()->meeting());
    EXPECT_EQ(window->meetingPage()->meeting()->id(), older->id());

    // A newer meeting, and the window on another page: the shortcut shows the newer one's page.
    auto todays = add(now.addSecs(-60), QStringLiteral("Budget review"));
    ASSERT_TRUE(context->store().context().save().ok());
    context->dashboard().navigation().setSelection(nalto::ui::Destination::dictionary());
    opened.clear();
    answer = testsupport::finish(context->runShortcut(ShortcutAction::openLatest, false));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "Opening your latest meeting.");
    EXPECT_EQ(opened, QStringList{"dashboard"});
    EXPECT_EQ(context->dashboard().navigation().selection(), nalto::ui::Destination::meeting(todays->id()));
    ASSERT_TRUE(window->meetingPage()->meeting());
    EXPECT_EQ(window->meetingPage()->meeting()->id(), todays->id());
    EXPECT_EQ(window->windowTitle(), "Budget review");
}

// What the last run left behind: a recording lock and a plain copy in the scratch folder, which the
// coordinator's start-up work clears.
class LeftByTheLastRun : public AppObject {
protected:
    void SetUp() override
    {
        AppObject::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(DataDirectory::setRecordingLock(true));
        QFile scratch(scratchFile());
        ASSERT_TRUE(scratch.open(QIODevice::WriteOnly));
    }
    static QString lockFile() { return DataDirectory::url(QStringLiteral("recording.lock")); }
    static QString scratchFile() { return DataDirectory::scratchURL() + QStringLiteral("/left-mic.caf"); }
};

TEST_F(LeftByTheLastRun, TheStartUpWorkRunsOnceTheWindowStandsInForTheTray)
{
    defaults->set("firstRunDone", true);
    auto context = make();
    ASSERT_TRUE(context);
    QObject::connect(&context->windows(), &WindowRouter::openRequested,
                     [this](const QString& id) { steps << "open " + id; });
    ASSERT_TRUE(testsupport::runQueuedWork()); // what the start queued has run, and left the files
    EXPECT_FALSE(context->startUpWorkDone());
    EXPECT_TRUE(QFile::exists(lockFile()));
    EXPECT_TRUE(QFile::exists(scratchFile()));

    context->showSurfaces([] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return context->startUpWorkDone(); }, 5000));
    EXPECT_FALSE(QFile::exists(lockFile()));
    EXPECT_FALSE(QFile::exists(scratchFile()));
    // After the window, once.
    EXPECT_EQ(steps.count("orchestrator.start"), 1);
    EXPECT_LT(steps.indexOf("open dashboard"), steps.indexOf("orchestrator.start")) << qPrintable(steps.join(u", "));
    context->runStartUpWork();
    EXPECT_EQ(steps.count("orchestrator.start"), 1);
}

// An action from another launch can ask for a recording before any surface shows: the start-up work
// runs before the recording's own start, which would otherwise find its lock and scratch files cleared.
TEST_F(LeftByTheLastRun, ARecordingAskedForEarlierRunsTheStartUpWorkFirst)
{
    auto context = make();
    ASSERT_TRUE(context);
    context->orchestrator().recording().startRecording();
    EXPECT_TRUE(context->orchestrator().recording().startQueued());
    EXPECT_TRUE(context->startUpWorkDone());
    EXPECT_FALSE(QFile::exists(lockFile()));
    EXPECT_FALSE(QFile::exists(scratchFile()));
}

TEST_F(AppObject, ThePanelFollowsTheAccountAndItsQuitEndsThroughTheOrderlyQuit)
{
    defaults->set("firstRunDone", true);
    auto context = make();
    ASSERT_TRUE(context);
    int quits = 0;
    context->showSurfaces([&quits] { ++quits; });
    ASSERT_TRUE(hub_->accountChanged);
    EXPECT_TRUE(context->panel()->showsSignIn());
    hub_->signedIn = true;
    hub_->accountChanged();
    EXPECT_FALSE(context->panel()->showsSignIn());
    // A plain copy left open in the attachment viewer.
    const QString copies = DataDirectory::scratchURL() + QStringLiteral("/Attachments");
    const QString copy = copies + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(QDir().mkpath(copy));
    QFile open(copy + QStringLiteral("/x.png"));
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    open.close();
    // Nothing records: the quit ends at once, and no plain copy outlives it.
    context->panel()->quitButton()->click();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(QFileInfo::exists(copies));
}

// --- Global shortcuts -------------------------------------------------------------------------------

TEST_F(AppObject, ThePortalBindsTheFiveActionsAndAPressShowsTheAnswer)
{
    testsupport::ShortcutsPortal portal;
    if (!portal.ready()) {
        if (portal.missingBinary() && !testsupport::inCi())
            GTEST_SKIP() << qPrintable(portal.message());
        FAIL() << qPrintable(portal.message());
    }
    auto context = make();
    ASSERT_TRUE(context);
    context->bindGlobalShortcuts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return context->globalShortcuts()->isBound(); }, 10000));
    const QList<QPair<QString, QString>> expected{{"start", "Start Transcribing"},
                                                  {"stop", "Stop Transcribing"},
                                                  {"pause", "Pause Transcribing"},
                                                  {"resume", "Resume Transcribing"},
                                                  {"open-latest", "Open Latest Meeting"}};
    EXPECT_EQ(portal.bound(), expected);

    ASSERT_TRUE(portal.press(QStringLiteral("pause")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->notices().empty(); }, 10000));
    EXPECT_EQ(server->notices().back().body, "Nalto isn't transcribing.");
    ASSERT_TRUE(portal.press(QStringLiteral("open-latest")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->notices().size() >= 2; }, 10000));
    EXPECT_EQ(server->notices().back().body, "There are no finished meetings in Nalto yet.");
    // One answer on screen at a time.
    EXPECT_EQ(server->notices().back().replaces, server->notices().front().id);
}

// `nalto --action …` run in a terminal answers there only; one the desktop started, which asks for the
// answer to be shown, also shows it. An unknown action is refused.
TEST_F(AppObject, AnActionAnswersItsCallerAndShowsTheAnswerOnlyWhenAskedTo)
{
    auto context = make();
    ASSERT_TRUE(context);
    const QString runtime = testsupport::freshDir("run");
    SingleInstance app(runtime);
    ASSERT_EQ(app.claim(), SingleInstance::Role::Primary) << qPrintable(app.errorText());
    context->answerActions(app);

    const auto ask = [&runtime](const QString& action, bool showAnswer) {
        // The request blocks, so it runs off the main thread while the app's loop answers.
        auto asked = QtConcurrent::run([runtime, action, showAnswer] {
            SingleInstance later(runtime);
            return later.requestAction(action, showAnswer, 20000);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked.isFinished(); }, 30000));
        return asked.result();
    };
    const auto inTerminal = ask(QStringLiteral("pause"), false);
    ASSERT_TRUE(inTerminal);
    EXPECT_EQ(inTerminal->text, "Nalto isn't transcribing.");
    EXPECT_FALSE(inTerminal->refused);
    const auto unknown = ask(QStringLiteral("record"), false);
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->refused);

    const auto fromTheDesktop = ask(QStringLiteral("open-latest"), true);
    ASSERT_TRUE(fromTheDesktop);
    EXPECT_EQ(fromTheDesktop->text, "There are no finished meetings in Nalto yet.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->notices().empty(); }, 10000));
    ASSERT_TRUE(testsupport::runQueuedWork());
    // The earlier answers, sent before it on the same connection, would have come first.
    ASSERT_EQ(server->notices().size(), 1u);
    EXPECT_EQ(server->notices().front().body, "There are no finished meetings in Nalto yet.");
}

TEST_F(AppObject, WithoutThePortalNothingIsBoundAndOneLineSaysSo)
{
    // A connection on which no portal answers for the shortcuts, as the context's session bus.
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                        QStringLiteral("no-shortcuts"));
    AppContext::Environment env = environment();
    env.sessionBus = bus;
    auto context = make(std::move(env));
    ASSERT_TRUE(context);
    LogCapture log;
    context->bindGlobalShortcuts();
    const auto lines = [&log] {
        int count = 0;
        for (const QString& line : log.messages())
            count += line.startsWith("No global shortcuts are bound: ") ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines() > 0; }, 30000));
    // Every answer the bus owed that connection has come and been handled.
    ASSERT_TRUE(testsupport::awaitMessagesFrom(bus, QStringLiteral("org.freedesktop.DBus")));
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_EQ(lines(), 1);
    EXPECT_FALSE(context->globalShortcuts()->isBound());
}

// --- Today's calendar ----------------------------------------------------------------------------

// An hour of the host's day: today's, whenever the test runs.
QDateTime todayAt(int hour)
{
    return QDateTime(QDate::currentDate(), QTime(hour, 0));
}

QByteArray icsCall(const QByteArray& uid, const QByteArray& title, int hour)
{
    const auto utc = [](const QDateTime& moment) {
        return moment.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    };
    return testsupport::icsCalendar(testsupport::icsEvent(
        uid, "SUMMARY:" + title + "\nDTSTART:" + utc(todayAt(hour)) + "\nDTEND:" + utc(todayAt(hour).addSecs(1800))
                 + "\nURL:https://example.zoom.us/j/123\nATTENDEE;CN=Anna Lind:mailto:anna@example.com\n"));
}

// Whether the Today page lists a call of the title.
bool listsCall(nalto::ui::TodayView& page, const QString& title)
{
    for (const auto* row : page.rows())
        if (row->item().event && row->item().event->title == title)
            return true;
    return false;
}

// The dashboard window the app opens where there is no tray.
nalto::ui::DashboardWindow* openedDashboard(AppContext& context, const QStringList& opened)
{
    context.showSurfaces([] {});
    if (!QTest::qWaitFor([&] { return opened.contains(QStringLiteral("dashboard")); }, 5000))
        return nullptr;
    return qobject_cast<nalto::ui::DashboardWindow*>(context.windows().window(QStringLiteral("dashboard")));
}

// The Today page of the window the app makes reads the app's calendars: the user's calendar file listed
// in the "icsCalendars" setting shows its event of today, and a file added to the setting later shows
// its own too. The page is pictured for review.
TEST_F(AppObject, TheTodayPageShowsTodaysEventsFromTheUsersCalendarFiles)
{
    const QString folder = testsupport::freshDir("calendars");
    // The standup comes at the next full hour, while today has one: then it is the next call too. The
    // review comes an hour after it (never on now, nor before it), or at noon when the day ends first.
    const int nextHour = QTime::currentTime().hour() + 1;
    const bool upcoming = nextHour < 24;
    const int reviewHour = nextHour + 1 < 24 ? nextHour + 1 : 12;
    ASSERT_TRUE(testsupport::writeFileReplacing(folder, "work.ics", icsCall("review", "Design review", reviewHour)));
    ASSERT_TRUE(testsupport::writeFileReplacing(folder, "team.ics", icsCall("standup", "Team standup", upcoming ? nextHour : 15)));
    const QString work = QDir(folder).filePath("work.ics");
    defaults->set("firstRunDone", true);
    defaults->set(CalendarService::accessKey, QStringLiteral("granted"));
    defaults->set(DesktopCalendars::icsCalendarsKey, QStringList{work});
    desktopCalendars = true;
    // The desktop's calendar library reads its settings through GSettings: from memory here, not from
    // dconf, whose connection to the test's bus would end the process when the bus goes at exit.
    qputenv("GSETTINGS_BACKEND", "memory");
    auto context = make();
    ASSERT_TRUE(context);
    auto* window = openedDashboard(*context, opened);
    ASSERT_TRUE(window && window->todayView());
    nalto::ui::TodayView& page = *window->todayView();

    ASSERT_TRUE(QTest::qWaitFor([&] { return listsCall(page, QStringLiteral("Design review")); }, 20000))
        << qPrintable(page.footerText());
    EXPECT_FALSE(listsCall(page, QStringLiteral("Team standup")));
    EXPECT_NE(page.footerText(), QStringLiteral("See upcoming calls here."));

    // A change of the calendars reads the day again.
    defaults->set(DesktopCalendars::icsCalendarsKey, QStringList{work, QDir(folder).filePath("team.ics")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return listsCall(page, QStringLiteral("Team standup")); }, 20000));
    EXPECT_TRUE(listsCall(page, QStringLiteral("Design review")));
    if (upcoming) {
        ASSERT_NE(window->nextMeetingStrip(), nullptr);
        // "Join: …" once the call is minutes away, as it is when the test runs just before the hour.
        const QString strip = window->nextMeetingStrip()->text();
        EXPECT_TRUE(strip == QStringLiteral("Next: Team standup") || strip == QStringLiteral("Join: Team standup"))
            << qPrintable(strip);
    }

    QCoreApplication::sendPostedEvents(); // the page's pending layouts before its picture
    const QString shots = QStringLiteral(NALTO_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/today-with-calendar.png")));
}

// Without access the Today page offers "Connect Calendar…", which puts the question to the user, also
// after an earlier No; the user's grant shows today's calls at once.
TEST_F(AppObject, ConnectCalendarAsksForTheCalendarsAndAGrantShowsToday)
{
    platform::calendar::StoreEvent review;
    review.identifier = QStringLiteral("memory/review");
    review.title = QStringLiteral("Design review");
    review.start = todayAt(12);
    review.end = todayAt(12).addSecs(1800);
    review.url = QStringLiteral("https://example.zoom.us/j/123");
    calendars.list = {review};
    std::vector<std::function<void(CalendarService::AccessReply)>> asked;
    question = [&](std::function<void(CalendarService::AccessReply)> answer) { asked.push_back(std::move(answer)); };
    defaults->set("firstRunDone", true);
    for (const std::optional<QString>& before : {std::optional<QString>(), std::optional(QStringLiteral("denied"))}) {
        SCOPED_TRACE(before.value_or(QStringLiteral("not asked")).toStdString());
        if (before)
            defaults->set(CalendarService::accessKey, *before);
        else
            defaults->remove(CalendarService::accessKey);
        asked.clear();
        opened.clear();
        auto context = make();
        ASSERT_TRUE(context);
        auto* window = openedDashboard(*context, opened);
        ASSERT_TRUE(window && window->todayView());
        nalto::ui::TodayView& page = *window->todayView();
        QPushButton* connectButton = nullptr;
        for (QPushButton* button : page.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Connect Calendar\u2026"))
                connectButton = button;
        ASSERT_NE(connectButton, nullptr);
        EXPECT_TRUE(asked.empty()) << "nothing asks before the user does";

        connectButton->click();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_FALSE(listsCall(page, QStringLiteral("Design review")));
        asked.front()(true);
        EXPECT_EQ(defaults->stringValue(CalendarService::accessKey), QStringLiteral("granted"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return listsCall(page, QStringLiteral("Design review")); }, 20000));
        EXPECT_NE(page.footerText(), QStringLiteral("See upcoming calls here."));
    }
}

} // namespace
