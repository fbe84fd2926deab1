// The tray item on a private session bus with the real StatusNotifierWatcher and a host registered
// with it: the item's properties, the owl's moods through NewIcon, its menu over dbusmenu, Activate
// toggling the panel near its point (and the panel taking the pointer once the host lets go of it), and
// registering again when the watcher comes back. Under Xvfb.

#include "nalto/ui/tray/tray_item.h"

#include "fake_controls.h"
#include "manual_clock.h"
#include "nalto/ui/state/dashboard_state.h"
#include "platform/defaults/user_defaults.h"
#include "queued_work.h"
#include "services.h"
#include "test_env.h"
#include "../state/manual_state_clock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

using namespace nalto::ui;
using namespace std::chrono_literals;
using platform::tray::DBusMenuLayoutItem;
using platform::tray::IconPixmapList;

// Counts a D-Bus signal of the item, as a host hears it.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
    QList<QVariantList> arguments;
public slots:
    void hit() { ++count; }
    void layoutUpdated(uint revision, int parent)
    {
        ++count;
        arguments.append({revision, parent});
    }
};

namespace {

constexpr int waitMs = 10000;

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::sessionBus());
        NALTO_NEED_SERVICE(testsupport::display());
        if (QStandardPaths::findExecutable(QStringLiteral("status-notifier-watcher")).isEmpty())
            GTEST_SKIP() << "status-notifier-watcher is missing (haskell-status-notifier-item-utils)";
        platform::tray::registerMenuTypes();
        startWatcher();
        registerHost();
    }
    void TearDown() override
    {
        tray.reset();
        panel.reset();
        stopWatcher();
        if (host.isConnected())
            host.unregisterService(hostName);
        QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
    }

    void startWatcher()
    {
        watcher = std::make_unique<QProcess>();
        watcher->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        watcher->start(QStringLiteral("status-notifier-watcher"), {});
        ASSERT_TRUE(watcher->waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.kde.StatusNotifierWatcher"));
            },
            waitMs));
    }
    void stopWatcher()
    {
        if (!watcher)
            return;
        watcher->terminate();
        watcher->waitForFinished(3000);
        watcher.reset();
        (void)QTest::qWaitFor(
            [] {
                return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.kde.StatusNotifierWatcher"));
            },
            waitMs);
    }
    void registerHost()
    {
        host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-host"));
        ASSERT_TRUE(host.isConnected());
        hostName = QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(host.registerService(hostName));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisterStatusNotifierHost"));
        call << hostName;
        // The watcher takes its bus name a moment before it serves its object: ask until it answers.
        QDBusMessage reply;
        const bool answered = QTest::qWaitFor(
            [&] {
                reply = host.call(call, QDBus::BlockWithGui);
                return reply.type() != QDBusMessage::ErrorMessage;
            },
            waitMs);
        ASSERT_TRUE(answered) << qPrintable(reply.errorMessage());
    }

    void makeTray()
    {
        panel = std::make_unique<MenuBarView>(PanelEnvironment{controls, dashboard, defaults, clock, {}, {}, {}, {},
                                                               {}, {}, {}, {}, {}, {}});
        TrayItem::Options options;
        options.xembedAvailable = [this] { return xembed; };
        options.draw = [this] { return draw; };
        tray = std::make_unique<TrayItem>(controls, clock, *panel, [this] { ++dashboardOpens; }, [this] { ++quits; },
                                          options);
        tray->start([this] { ++firstShown; });
        trayAtStart = tray->hasTray();
        ASSERT_TRUE(QTest::qWaitFor([this] { return tray->hasTray(); }, waitMs));
    }

    // The items the watcher lists.
    QStringList watcherItems()
    {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                          QStringLiteral("/StatusNotifierWatcher"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        return host.call(get, QDBus::BlockWithGui).arguments().value(0).value<QDBusVariant>().variant().toStringList();
    }

    QVariant itemProperty(const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(tray->item().serviceName(), QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << name;
        QDBusMessage reply = host.call(get, QDBus::BlockWithGui);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << qPrintable(reply.errorMessage());
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // The item's pixmaps as the host reads them.
    IconPixmapList itemPixmaps()
    {
        const QVariant value = itemProperty(QStringLiteral("IconPixmap"));
        return qdbus_cast<IconPixmapList>(value.value<QDBusArgument>());
    }
    QStringList menuLabels()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(tray->item().serviceName(), QStringLiteral("/MenuBar"),
                                                           QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList();
        QDBusMessage reply = host.call(call, QDBus::BlockWithGui);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        if (reply.arguments().size() < 2)
            return {};
        const auto layout = qdbus_cast<DBusMenuLayoutItem>(reply.arguments().at(1).value<QDBusArgument>());
        QStringList labels;
        for (const DBusMenuLayoutItem& child : layout.children) {
            if (child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
                labels << QStringLiteral("-");
            else
                labels << child.properties.value(QStringLiteral("label")).toString();
        }
        return labels;
    }
    void clickMenu(int id)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(tray->item().serviceName(), QStringLiteral("/MenuBar"),
                                                           QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("Event"));
        call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
        host.call(call, QDBus::BlockWithGui);
        QCoreApplication::processEvents();
    }
    void activate(int x, int y)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(tray->item().serviceName(), QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
        call << x << y;
        host.call(call, QDBus::BlockWithGui);
        QCoreApplication::processEvents();
    }
    bool listen(const QString& interface, const QString& path, const QString& name, const char* slot)
    {
        return host.connect(tray->item().serviceName(), path, interface, name, &counter, slot);
    }

    std::unique_ptr<QProcess> watcher;
    // The host's own connection: its calls wait with the event loop running, so the item in this same
    // process can answer them.
    QDBusConnection host{QStringLiteral("none")};
    QString hostName;
    testsupport::ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)};
    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)};
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    FakeControls controls;
    std::unique_ptr<MenuBarView> panel;
    std::unique_ptr<TrayItem> tray;
    SignalCounter counter;
    std::uint64_t draw = 0; // the shortest wait
    int dashboardOpens = 0;
    int quits = 0;
    int firstShown = 0;
    // Whether an XEmbed tray is there, and whether the item counted as shown right at its start.
    bool xembed = false;
    bool trayAtStart = false;
};

TEST_F(TrayTest, AppearsWithItsProperties)
{
    makeTray();
    EXPECT_EQ(firstShown, 1);
    EXPECT_EQ(itemProperty(QStringLiteral("Title")).toString(), "Nalto");
    EXPECT_EQ(itemProperty(QStringLiteral("Category")).toString(), "ApplicationStatus");
    EXPECT_EQ(itemProperty(QStringLiteral("Id")).toString(), "nalto");
    EXPECT_FALSE(itemProperty(QStringLiteral("ItemIsMenu")).toBool());
    EXPECT_EQ(itemProperty(QStringLiteral("IconName")).toString(), "app.nalto-owl-closed");
    EXPECT_EQ(itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), "/MenuBar");
    const IconPixmapList pixmaps = itemPixmaps();
    ASSERT_EQ(pixmaps.size(), 6);
    EXPECT_EQ(pixmaps.front().width, 16);
    EXPECT_EQ(pixmaps.back().width, 64);
    EXPECT_EQ(pixmaps.back().bytes.size(), 64 * 64 * 4);

    // The watcher lists the item.
    const QStringList items = watcherItems();
    EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                            [&](const QString& i) { return i.contains(tray->item().serviceName()); }))
        << qPrintable(items.join(u' '));
}

// The app holds its start-up work until a tray shows the owl: a host reading the item's other
// properties does not count, its first read of the icon does, once, whichever of the two it reads.
TEST_F(TrayTest, TheOwlCountsAsShownOnceAHostHasReadItsIcon)
{
    for (const char* first : {"IconName", "IconPixmap"}) {
        SCOPED_TRACE(first);
        makeTray();
        int shown = 0;
        QObject::connect(tray.get(), &TrayItem::iconShown, [&shown] { ++shown; });
        EXPECT_EQ(itemProperty(QStringLiteral("Title")).toString(), "Nalto");
        ASSERT_TRUE(testsupport::runQueuedWork()); // what the answer queued has run
        EXPECT_FALSE(tray->iconWasShown());

        itemProperty(QString::fromLatin1(first));
        EXPECT_TRUE(QTest::qWaitFor([&] { return tray->iconWasShown(); }, waitMs));
        itemProperty(QStringLiteral("IconName"));
        itemPixmaps();
        ASSERT_TRUE(testsupport::runQueuedWork());
        EXPECT_EQ(shown, 1);
    }
}

TEST_F(TrayTest, MoodsDriveTheIconWithNewIcon)
{
    makeTray();
    ASSERT_TRUE(listen(QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("/StatusNotifierItem"),
                       QStringLiteral("NewIcon"), SLOT(hit())));
    const QDateTime started = clock.now();
    const struct {
        const char* name;
        std::function<void()> set;
        QString icon;
    } table[] = {
        {"recording", [&] { controls.setPhase(RecordingPhase::recording(started)); }, "app.nalto-owl-open"},
        {"recording with 3 queued",
         [&] { controls.set(controls.queue, FakeControls::someMeetings(3)); }, "app.nalto-owl-open"},
        {"paused", [&] { controls.pause(); }, "app.nalto-owl-open"},
        {"failed with a queue",
         [&] {
             controls.stopRecording();
             controls.setPhase(RecordingPhase::failed(QStringLiteral("No."), RecordingPhase::StartFailure::other));
         },
         "app.nalto-owl-squint"},
        {"idle", [&] {
             controls.set(controls.queue, std::vector<SessionControls::MeetingPtr>{});
             controls.setPhase(RecordingPhase::idle());
         },
         "app.nalto-owl-closed"},
    };
    QString shown = QStringLiteral("app.nalto-owl-closed");
    for (const auto& row : table) {
        const int before = counter.count;
        row.set();
        EXPECT_EQ(itemProperty(QStringLiteral("IconName")).toString(), row.icon) << row.name;
        // Each change of the picture reaches the host as NewIcon.
        if (row.icon != shown) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return counter.count > before; }, waitMs)) << row.name;
        }
        shown = row.icon;
    }
}

TEST_F(TrayTest, MenuFollowsThePhaseAndStartsTheRecorder)
{
    makeTray();
    ASSERT_TRUE(listen(QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("/MenuBar"),
                       QStringLiteral("LayoutUpdated"), SLOT(layoutUpdated(uint, int))));
    EXPECT_EQ(menuLabels(), (QStringList{"Open Nalto", "-", "Start Transcribing", "-", "Quit"}));

    clickMenu(TrayItem::startEntry);
    EXPECT_EQ(controls.starts, 1);
    EXPECT_TRUE(controls.phase().isRecording());
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.count > 0; }, waitMs));
    EXPECT_EQ(menuLabels(), (QStringList{"Open Nalto", "-", "Pause Transcribing", "Stop Transcribing", "-", "Quit"}));

    clickMenu(TrayItem::pauseEntry);
    EXPECT_TRUE(controls.paused);
    EXPECT_EQ(menuLabels(), (QStringList{"Open Nalto", "-", "Resume Transcribing", "Stop Transcribing", "-", "Quit"}));
    clickMenu(TrayItem::stopEntry);
    EXPECT_TRUE(controls.phase().isIdle());
    clickMenu(TrayItem::openEntry);
    clickMenu(TrayItem::quitEntry);
    EXPECT_EQ(dashboardOpens, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(TrayTest, ActivateTogglesThePanelNearItsPoint)
{
    makeTray();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint at(screen.right() - 20, screen.top() + 10);
    activate(at.x(), at.y());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    const QRect shown = panel->frameGeometry();
    EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y();
    EXPECT_LE(std::abs(shown.top() - at.y()), 10);
    EXPECT_LE(shown.right(), screen.right());
    activate(at.x(), at.y());
    EXPECT_FALSE(panel->isVisible());
}

// A host's own client on the display, holding the pointer as a tray host does while its button is down.
class PointerHolder {
public:
    PointerHolder() : m_x(xcb_connect(nullptr, nullptr)) {}
    ~PointerHolder() { xcb_disconnect(m_x); }
    // Grabs the pointer; false when another client holds it.
    bool grab()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
            m_x,
            xcb_grab_pointer(m_x, 0, root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return grabbed;
    }
    void release()
    {
        xcb_ungrab_pointer(m_x, XCB_CURRENT_TIME);
        xcb_flush(m_x);
    }
    // Whether some other client holds the pointer now (a grab that succeeds is given back at once).
    bool heldElsewhere()
    {
        if (!grab())
            return true;
        release();
        return false;
    }

private:
    xcb_connection_t* m_x;
};

TEST_F(TrayTest, APanelOpenedWhileTheHostHoldsThePointerTakesItOnceFree)
{
    makeTray();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    PointerHolder holder;
    // The host opens the panel as the button goes down, and lets go of the pointer as it comes up.
    ASSERT_TRUE(holder.grab());
    activate(screen.right() - 20, screen.top() + 10);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    holder.release();
    // Holding the pointer, the panel hears the next click anywhere, and a click elsewhere closes it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return holder.heldElsewhere(); }, waitMs));
    ASSERT_TRUE(panel->isVisible());
    panel->dismiss();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holder.heldElsewhere(); }, waitMs)) << "the pointer stayed taken";
}

TEST_F(TrayTest, PanelPositionStaysOnTheScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(340, 500);
    EXPECT_EQ(TrayItem::panelPosition({1270, 10}, size, screen), QPoint(940, 14));
    EXPECT_EQ(TrayItem::panelPosition({5, 10}, size, screen), QPoint(0, 14));
    // A tray along the bottom edge: above the point.
    EXPECT_EQ(TrayItem::panelPosition({600, 790}, size, screen), QPoint(430, 286));
}

// Where a watcher runs, Qt's own tray icon is a StatusNotifierItem too: made as the XEmbed stand-in
// while the item waits to hear of the host, it showed a second owl under a bus name of the same form.
TEST_F(TrayTest, AnXEmbedTrayStandsInOnlyWhileNoWatcherRuns)
{
    xembed = true;
    makeTray();
    const QString ours = QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    const auto ourItems = [&] {
        const QStringList items = watcherItems();
        return std::count_if(items.begin(), items.end(), [&](const QString& i) { return i.contains(ours); });
    };
    EXPECT_FALSE(trayAtStart);
    EXPECT_EQ(ourItems(), 1);

    // No watcher: the XEmbed icon carries the owl, and the launch check does not run again.
    stopWatcher();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->hasTray() && !tray->item().available(); }, waitMs));
    startWatcher();
    registerHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->item().available(); }, waitMs));
    EXPECT_TRUE(tray->hasTray());
    EXPECT_EQ(ourItems(), 1);
    EXPECT_EQ(firstShown, 1);
}

TEST_F(TrayTest, RegistersAgainWhenTheWatcherComesBack)
{
    makeTray();
    bool sawLoss = false;
    QObject::connect(tray.get(), &TrayItem::hasTrayChanged, [&](bool has) { sawLoss |= !has; });
    stopWatcher();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray->hasTray(); }, waitMs));
    EXPECT_TRUE(sawLoss);
    startWatcher();
    registerHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->hasTray() && tray->item().isRegistered(); }, waitMs));
    EXPECT_EQ(firstShown, 1); // the launch check ran once
}

TEST_F(TrayTest, AWatcherWithoutAHostIsNoTray)
{
    host.unregisterService(hostName);
    stopWatcher();
    startWatcher(); // a fresh watcher without any host
    panel = std::make_unique<MenuBarView>(PanelEnvironment{controls, dashboard, defaults, clock, {}, {}, {}, {}, {},
                                                           {}, {}, {}, {}, {}});
    TrayItem::Options options;
    options.xembedAvailable = [] { return false; };
    tray = std::make_unique<TrayItem>(controls, clock, *panel, [] {}, [] {}, options);
    bool hostChecked = false;
    QObject::connect(&tray->item(), &platform::tray::StatusNotifierItem::hostChecked, [&] { hostChecked = true; });
    tray->start([this] { ++firstShown; });
    // The item asks the watcher about a host once it is registered; its answer is in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->item().isRegistered() && hostChecked; }, waitMs));
    EXPECT_FALSE(tray->hasTray());
    EXPECT_EQ(firstShown, 0);

    registerHost(); // StatusNotifierHostRegistered
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->hasTray(); }, waitMs));
    EXPECT_EQ(firstShown, 1);
}

// As a user meets it: a real tray host (gtk-sni-tray-standalone) on the display shows the owl in its
// three moods, and the panel opens under it; screenshots in <build>/screenshots/tray.
TEST_F(TrayTest, ARealTrayHostShowsTheOwlAndThePanel)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gtk-sni-tray-standalone")).isEmpty())
        GTEST_SKIP() << "gtk-sni-tray-standalone is missing (haskell-gtk-sni-tray-utils)";
    host.unregisterService(hostName);
    QProcess tray;
    tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tray.start(QStringLiteral("gtk-sni-tray-standalone"), {QStringLiteral("--top"), QStringLiteral("--end"),
                                                           QStringLiteral("--size"), QStringLiteral("32")});
    ASSERT_TRUE(tray.waitForStarted());
    makeTray();
    QDir().mkpath(QStringLiteral(NALTO_SCREENSHOT_DIR));
    const auto shoot = [](const QString& name) {
        QTest::qWait(700);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect top(screen->geometry().width() - 420, 0, 420, 560);
        EXPECT_TRUE(screen->grabWindow(0, top.x(), top.y(), top.width(), top.height())
                        .save(QStringLiteral(NALTO_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
    };
    shoot(QStringLiteral("tray-asleep"));
    controls.setPhase(RecordingPhase::recording(clock.now()));
    shoot(QStringLiteral("tray-watching"));
    controls.stopRecording();
    controls.set(controls.queue, FakeControls::someMeetings(2));
    shoot(QStringLiteral("tray-thinking"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    activate(screen.right() - 16, 34);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    shoot(QStringLiteral("tray-panel"));
    tray.terminate();
    tray.waitForFinished(3000);
}

} // namespace

#include "tray_item_test.moc"
