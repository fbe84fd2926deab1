// The dashboard window's menus and commands, offscreen, over a stand-in coordinator.

#include "nalto/ui/dashboard/dashboard_window.h"

#include "../state/manual_state_clock.h"
#include "../tray/fake_controls.h"
#include "platform/defaults/user_defaults.h"
#include "test_env.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::Destination;

namespace {

class WindowTest : public ::testing::Test {
protected:
    QStringList menuTitles(const QString& menuTitle)
    {
        QStringList titles;
        for (QAction* top : window.menuBar()->actions()) {
            if (top->text().remove(u'&') != menuTitle)
                continue;
            for (QAction* item : top->menu()->actions()) {
                if (item->isSeparator())
                    titles << QStringLiteral("-");
                else if (item->isVisible())
                    titles << item->text();
            }
        }
        return titles;
    }

    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)};
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    int activations = 0;
    int quits = 0;
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    FakeControls controls;
    DashboardWindow window{{dashboard, controls, defaults, [this] { ++activations; }, [this] { ++quits; }}};
};

TEST_F(WindowTest, MenusHoldTheAppsCommands)
{
    EXPECT_EQ(window.windowTitle(), "Nalto");
    EXPECT_EQ(menuTitles(QStringLiteral("File")), (QStringList{"Settings…", "-", "Quit"}));
    EXPECT_EQ(menuTitles(QStringLiteral("Edit")).last(), "Find Meetings…");
    EXPECT_EQ(menuTitles(QStringLiteral("View")), (QStringList{"Back", "Forward", "Today", "-", "Go to Date…"}));
    EXPECT_EQ(menuTitles(QStringLiteral("Meeting")), (QStringList{"Start Transcribing", "-"}));
    EXPECT_EQ(window.settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(window.findAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(window.backAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    EXPECT_EQ(window.forwardAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    EXPECT_EQ(window.goToDateAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    EXPECT_TRUE(window.todayAction()->shortcut().isEmpty());
}

TEST_F(WindowTest, ControlRStartsThenStopsAndControlPPausesThenResumes)
{
    window.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(controls.starts, 1);
    EXPECT_EQ(menuTitles(QStringLiteral("Meeting")), (QStringList{"Pause Transcribing", "Stop Transcribing", "-"}));
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(controls.paused);
    EXPECT_EQ(menuTitles(QStringLiteral("Meeting")), (QStringList{"Resume Transcribing", "Stop Transcribing", "-"}));
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(controls.paused);
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(controls.stops, 1);
    EXPECT_TRUE(controls.phase().isIdle());
    EXPECT_EQ(controls.starts, 1);
}

TEST_F(WindowTest, BackAndForwardNeedTheActiveWindow)
{
    dashboard.navigation().setSelection(Destination::dictionary());
    dashboard.navigation().setSelection(Destination::meeting(QUuid::createUuid()));
    ASSERT_TRUE(dashboard.navigation().canGoBack());
    dashboard.setWindowIsActive(false);
    EXPECT_FALSE(window.backAction()->isEnabled());
    dashboard.setWindowIsActive(true);
    EXPECT_TRUE(window.backAction()->isEnabled());
    EXPECT_FALSE(window.forwardAction()->isEnabled());
    window.backAction()->trigger();
    EXPECT_TRUE(window.forwardAction()->isEnabled());
}

TEST_F(WindowTest, TodayAndFindOpenTheWindowFirst)
{
    dashboard.navigation().setSelection(Destination::dictionary());
    dashboard.setTodayEvent(QStringLiteral("event-1"));
    EXPECT_FALSE(window.isVisible());
    window.todayAction()->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), DashboardWindow::firstSize);
    EXPECT_TRUE(dashboard.navigation().isShowingToday());
    EXPECT_FALSE(dashboard.todayEvent().has_value());
    EXPECT_GE(activations, 1);

    window.hide();
    const int before = dashboard.requests().focusSearchRequest();
    window.findAction()->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(dashboard.requests().focusSearchRequest(), before + 1);
}

TEST_F(WindowTest, GoToDateTwiceRaisesTheCounterTwice)
{
    const int before = dashboard.requests().goToDateRequest();
    window.goToDateAction()->trigger();
    window.goToDateAction()->trigger();
    EXPECT_EQ(dashboard.requests().goToDateRequest(), before + 2);
}

TEST_F(WindowTest, NoTrayBannerRemembersItsDismissal)
{
    window.setTrayAvailable(false);
    window.open();
    EXPECT_TRUE(window.showsNoTrayBanner());
    auto* dismiss = window.findChild<QPushButton*>();
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_FALSE(window.showsNoTrayBanner());
    EXPECT_TRUE(defaults.boolValue(QString(DashboardWindow::noTrayBannerDismissedKey)));

    DashboardWindow again({dashboard, controls, defaults, {}, {}});
    again.setTrayAvailable(false);
    EXPECT_FALSE(again.showsNoTrayBanner());
}

TEST_F(WindowTest, QuitTakesTheAppsQuit)
{
    window.quitAction()->trigger();
    EXPECT_EQ(quits, 1);
}

} // namespace
