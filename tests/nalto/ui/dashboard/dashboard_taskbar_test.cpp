// The taskbar setting on the real dashboard window, under Xvfb with openbox keeping the window states:
// while the setting is off the window carries the skip-taskbar and skip-pager states from the moment it
// is shown; the General page's switch gives the open window its entry at once and takes it away again;
// and where no tray shows, the window keeps its entry whatever the setting.

#include "brisko/diagnostics/diagnostics.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/dashboard/dashboard_window.h"
#include "nalto/ui/settings/settings_general_page.h"
#include "platform/appearance/taskbar_entry.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "../tray/fake_controls.h"
#include "services.h"
#include "test_env.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using nalto::ui::DashboardWindow;
using platform::appearance::TaskbarStates;

namespace {

// The window manager maps a window late on a busy machine.
constexpr int exposedWithinMs = 20000;

class TaskbarEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        NALTO_NEED_SERVICE(testsupport::windowManager());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Under a full parallel run, the process's first window has twice not been shown within 20 s
        // while the windows after it were at once: a plain window goes first, so the first one the
        // tests check is not the process's first.
        static const bool warmedUp = [] {
            QWidget first;
            first.resize(10, 10);
            first.show();
            return QTest::qWaitForWindowExposed(&first, exposedWithinMs);
        }();
        (void)warmedUp;
    }

    // Waits until the window's states are `expected`; the last states read otherwise.
    std::optional<TaskbarStates> waitFor(QWidget& widget, TaskbarStates expected)
    {
        std::optional<TaskbarStates> read;
        (void)QTest::qWaitFor([&] {
            read = platform::appearance::taskbarStates(*widget.windowHandle());
            return read == expected;
        }, 5000);
        return read;
    }

    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)};
    QString root = testsupport::freshDir();
    platform::UserDefaults defaults{root + QStringLiteral("/Nalto.conf")};
    int activations = 0;
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), [this] { ++activations; }, std::nullopt, std::nullopt}};
    FakeControls controls;
    brisko::diagnostics::Diagnostics hub{{QUrl("https://127.0.0.1/"), root + QStringLiteral("/Diagnostics"),
                                          QStringLiteral("diagnostics"), QStringLiteral("2.1.0"), false,
                                          QStringLiteral("app.nalto")},
                                         defaults};
};

constexpr TaskbarStates skipped{true, true};
constexpr TaskbarStates listed{false, false};

} // namespace

TEST_F(TaskbarEntry, TheGeneralPagesSwitchSetsTheOpenWindowsStatesAtOnce)
{
    DashboardWindow window{{dashboard, controls, defaults, [] {}, [] {}}};
    window.setTrayAvailable(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, exposedWithinMs));
    EXPECT_EQ(waitFor(window, skipped), skipped) << "off by default: no entry";

    nalto::ui::SettingsGeneralPage page(dashboard, nullptr, hub);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, exposedWithinMs));
    QTest::mouseClick(page.taskbarToggle(), Qt::LeftButton);
    ASSERT_TRUE(dashboard.showInDock());
    EXPECT_EQ(waitFor(window, listed), listed);
    QTest::mouseClick(page.taskbarToggle(), Qt::LeftButton);
    ASSERT_FALSE(dashboard.showInDock());
    EXPECT_EQ(waitFor(window, skipped), skipped);
    // The app comes forward again after switching off.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations > 0; }, 5000));
}

TEST_F(TaskbarEntry, AWindowShownAgainComesWithTheSettingsStates)
{
    DashboardWindow window{{dashboard, controls, defaults, [] {}, [] {}}};
    window.setTrayAvailable(true);
    dashboard.setShowInDock(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, exposedWithinMs));
    EXPECT_EQ(waitFor(window, listed), listed);
    window.hide();
    dashboard.setShowInDock(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, exposedWithinMs));
    EXPECT_EQ(waitFor(window, skipped), skipped);
}

TEST_F(TaskbarEntry, WithoutATrayTheWindowKeepsItsEntry)
{
    DashboardWindow window{{dashboard, controls, defaults, [] {}, [] {}}};
    window.setTrayAvailable(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, exposedWithinMs));
    EXPECT_EQ(waitFor(window, listed), listed);
    dashboard.setShowInDock(false);
    EXPECT_EQ(waitFor(window, listed), listed);
    window.setTrayAvailable(true);
    EXPECT_EQ(waitFor(window, skipped), skipped);
}
