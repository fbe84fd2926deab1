// Bringing the app's windows forward under a window manager (Xvfb with openbox), read back from the X
// server: the window asked for, or the sheet open over it, is the active window (_NET_ACTIVE_WINDOW)
// and the top one of the app's windows (_NET_CLIENT_LIST_STACKING), and the app's other windows keep
// their order. The openings are those of the app: the settings through the dashboard state (the
// sidebar's button, Ctrl+, and the version line), the dashboard through the router and then the app
// brought to the front (the panel's "Open Nalto" and its rows), What's New through the dashboard state.

#include "nalto/ui/kit/app_activation.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/shell/window_router.h"
#include "platform/defaults/user_defaults.h"

#include "../ui/state/manual_state_clock.h"
#include "services.h"
#include "x_display.h"
#include "test_env.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

using nalto::ui::DashboardState;

namespace {

// The window manager maps a window late on a busy machine.
constexpr int waitMs = 20000;

const QString dashboardId = QString::fromLatin1(WindowRouter::dashboard);
const QString settingsId = QString::fromLatin1(WindowRouter::settings);
const QString setupId = QString::fromLatin1(WindowRouter::setup);

class WindowActivation : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        NALTO_NEED_SERVICE(testsupport::windowManager());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(x.connect());
        for (const QString& id : {dashboardId, settingsId, setupId})
            router.registerWindow(id, [id] {
                auto* window = new QWidget;
                window->setWindowTitle(id);
                window->resize(500, 360);
                return window;
            });
        dashboard.setOpenSettingsWindow([this] { router.open(settingsId); });
    }
    // The window the window manager gave the focus to.
    xcb_window_t activeWindow() const
    {
        const std::vector<uint32_t> active = x.rootValues("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return active.empty() ? XCB_WINDOW_NONE : active.front();
    }
    static xcb_window_t id(const QWidget* widget) { return widget ? xcb_window_t(widget->winId()) : XCB_WINDOW_NONE; }
    QWidget* window(const QString& name) const { return router.window(name); }

    // The given windows as the window manager stacks them, lowest first.
    std::vector<const QWidget*> stacked(std::initializer_list<const QWidget*> widgets) const
    {
        std::vector<const QWidget*> order;
        for (xcb_window_t client : x.rootValues("_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW))
            for (const QWidget* widget : widgets)
                if (id(widget) == client)
                    order.push_back(widget);
        return order;
    }

    // Waits until the window manager has made `widget` the active window, and the app has heard so.
    bool waitActive(const QWidget* widget) const
    {
        return QTest::qWaitFor([&] { return activeWindow() == id(widget) && QApplication::activeWindow() == widget; },
                               waitMs);
    }
    // Waits until the window manager says `widget` is active and stacks `order` (lowest first).
    ::testing::AssertionResult waitFront(const QWidget* widget, std::initializer_list<const QWidget*> order) const
    {
        const std::vector<const QWidget*> expected(order);
        const bool reached = QTest::qWaitFor(
            [&] { return activeWindow() == id(widget) && stacked(order) == expected; }, waitMs);
        if (reached)
            return ::testing::AssertionSuccess();
        auto name = [](const QWidget* w) { return w ? w->windowTitle() : QStringLiteral("none"); };
        QStringList seen;
        for (const QWidget* w : stacked(order))
            seen << name(w);
        QString active = QStringLiteral("another window");
        for (const QWidget* w : order)
            if (id(w) == activeWindow())
                active = name(w);
        return ::testing::AssertionFailure() << "active: " << qPrintable(active) << ", stacked (lowest first): "
                                             << qPrintable(seen.join(u", "));
    }
    // Opens the windows one after the other, each waiting for the focus: the last one ends up in front.
    void openInTurn(std::initializer_list<QString> ids)
    {
        for (const QString& name : ids) {
            ASSERT_TRUE(router.open(name));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window(name), waitMs));
            ASSERT_TRUE(waitActive(window(name))) << qPrintable(name) << " never became active";
        }
    }

    testsupport::XDisplay x;
    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)};
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    DashboardState dashboard{{defaults, stateClock, QStringLiteral("2.1.0"), &nalto::ui::activateApplication,
                              std::nullopt, std::nullopt}};
    WindowRouter router;
};

} // namespace

TEST_F(WindowActivation, SettingsBehindTheDashboardComeForwardWhenOpened)
{
    openInTurn({setupId, settingsId, dashboardId});
    QWidget* setup = window(setupId);
    QWidget* settings = window(settingsId);
    QWidget* front = window(dashboardId);
    ASSERT_TRUE(waitFront(front, {setup, settings, front}));

    dashboard.openSettings(nalto::ui::SettingsPage::general);
    EXPECT_TRUE(waitFront(settings, {setup, front, settings}));
    EXPECT_TRUE(waitActive(settings));
}

TEST_F(WindowActivation, TheDashboardBehindTheSettingsComesForwardWhenOpened)
{
    openInTurn({dashboardId, setupId, settingsId});
    QWidget* behind = window(dashboardId);
    QWidget* setup = window(setupId);
    QWidget* settings = window(settingsId);
    ASSERT_TRUE(waitFront(settings, {behind, setup, settings}));

    router.open(dashboardId);
    nalto::ui::activateApplication();
    EXPECT_TRUE(waitFront(behind, {setup, settings, behind}));
    EXPECT_TRUE(waitActive(behind));
}

TEST_F(WindowActivation, ASheetOpenedOverTheDashboardWhileTheSettingsAreInFrontTakesTheFocus)
{
    // As the dashboard window does with What's New: the sheet opens over it as the range is set.
    QPointer<QDialog> sheet;
    QObject::connect(&dashboard, &DashboardState::whatsNewChanged, &dashboard, [&] {
        if (sheet || !dashboard.whatsNew())
            return;
        sheet = new QDialog(window(dashboardId));
        sheet->setWindowTitle(QStringLiteral("What's New"));
        sheet->resize(300, 200);
        sheet->open();
    });
    openInTurn({dashboardId, settingsId});
    QWidget* behind = window(dashboardId);
    QWidget* settings = window(settingsId);

    dashboard.openWhatsNew(QStringLiteral("2.0.0"), [this](const QString& id) { router.open(id); });
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(waitFront(sheet, {settings, behind, sheet}));
    EXPECT_TRUE(waitActive(sheet));
}

TEST_F(WindowActivation, ASheetOpenedBeforeItsWindowIsShownComesOverTheSettingsAndIsActive)
{
    // The dashboard made on its first opening opens a pending sheet in its constructor, before the
    // router shows it.
    QPointer<QDialog> sheet;
    router.registerWindow(dashboardId, [&] {
        auto* made = new QWidget;
        made->setWindowTitle(QStringLiteral("dashboard"));
        made->resize(500, 360);
        sheet = new QDialog(made);
        sheet->setWindowTitle(QStringLiteral("What's New"));
        sheet->resize(300, 200);
        sheet->open();
        return made;
    });
    openInTurn({settingsId});
    QWidget* settings = window(settingsId);

    router.open(dashboardId);
    nalto::ui::activateApplication();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(waitFront(sheet, {settings, window(dashboardId), sheet}));
    EXPECT_TRUE(waitActive(sheet));
}

TEST_F(WindowActivation, TheAppComesForwardAtTheWindowTheUserLastChose)
{
    openInTurn({dashboardId, settingsId});
    QWidget* behind = window(dashboardId);
    QWidget* settings = window(settingsId);
    // The user clicks the dashboard: the window manager gives it the focus.
    behind->activateWindow();
    ASSERT_TRUE(waitActive(behind));

    nalto::ui::activateApplication();
    EXPECT_EQ(nalto::ui::frontWindow(), behind);
    EXPECT_TRUE(waitFront(behind, {settings, behind}));
}
