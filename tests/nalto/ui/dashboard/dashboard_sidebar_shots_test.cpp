// The Go to Date popover and the sidebar's footer as the desktop draws them, under Xvfb in the light and
// the dark scheme: the popover on a month of four weeks and one of six, the footer with an update
// waiting and quiet. Every text fits (whole or cut with "…"), the pictures are saved for review in
// <build>/screenshots/tray, and the day cells and the footer's buttons are read back over the
// accessibility bus.

#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/dashboard/go_to_date_popover.h"
#include "nalto/ui/dashboard/sidebar_footer.h"
#include "nalto/system/app_settings.h"

#include "atspi_readback.h"
#include "dashboard_window_fixture.h"
#include "services.h"
#include "view_shots.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTableView>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace nalto::ui;
using nalto::ui::DashboardWindow;
using nalto::ui::GoToDatePopover;

namespace {

QJsonObject meeting(const char* key, const char* title, const QDateTime& start)
{
    return QJsonObject{{"key", key}, {"title", title}, {"start", start.toString(Qt::ISODate)}, {"seconds", 1800}};
}

class SidebarShots : public DashboardWindowFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Weeks start on Sunday: February 2026 fills four rows, August 2025 six.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        DashboardWindowFixture::SetUp();
        library->add(QJsonObject{
            {"meetings", QJsonArray{meeting("plans", "Plans", now.addDays(-1)), meeting("retro", "Retro", now.addDays(-9)),
                                    meeting("budget", "Budget", QDateTime(QDate(2026, 2, 12), QTime(15, 0), Qt::UTC)),
                                    meeting("budget2", "Budget again", QDateTime(QDate(2026, 2, 12), QTime(16, 0), Qt::UTC)),
                                    meeting("summer", "Summer planning", QDateTime(QDate(2025, 8, 20), QTime(9, 0), Qt::UTC))}}});
    }

    std::unique_ptr<DashboardWindow> makeWindow()
    {
        DashboardWindow::Environment environment = windowEnvironment();
        environment.isSignedIn = [] { return true; };
        DashboardWindow::Pages pages = windowPages();
        pages.beep = [] {};
        pages.versionLabel = [] { return QStringLiteral("2.1.0"); };
        auto window = std::make_unique<DashboardWindow>(std::move(environment), std::move(pages));
        showAt(*window);
        return window;
    }

    GoToDatePopover* openPopover(DashboardWindow& window)
    {
        window.goToDateButton()->trigger();
        GoToDatePopover* popover = window.goToDatePopover();
        if (popover)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(popover));
        settleLayout();
        return popover;
    }

    void waitForUpdate()
    {
        defaults.set(QString(AppSettings::Key::whatsNewVersion), QStringLiteral("2.1.0"));
        defaults.set(QString(AppSettings::Key::whatsNewFromVersion), QStringLiteral("2.0.3"));
    }
};

TEST_F(SidebarShots, ThePopoverFitsAMonthOfFourWeeksAndOneOfSix)
{
    const QStringList controls{"Previous month", "Next month", "Today", "Days"};
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        dashboard.navigation().setSelection(Destination::today());
        auto window = makeWindow();
        GoToDatePopover* popover = openPopover(*window);
        ASSERT_TRUE(popover);
        QTableView* grid = popover->grid();

        QTest::keyClick(grid, Qt::Key_Left, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_Up);
        QTest::keyClick(grid, Qt::Key_Up);
        settleLayout();
        ASSERT_EQ(popover->model().monthTitle(), "February 2026");
        EXPECT_EQ(popover->model().rowCount(), 4);
        EXPECT_EQ(popover->monthLabel()->palette().color(QPalette::WindowText),
                  inkColor(popover->palette(), Ink::primary));
        EXPECT_EQ(popover->caption(), "Thursday, February 12 · 2 meetings");
        EXPECT_EQ(popover->width(), GoToDatePopover::popoverWidth);
        EXPECT_TRUE(layoutProblems(*popover, controls + QStringList{"February 2026"}).isEmpty())
            << qPrintable(layoutProblems(*popover, controls + QStringList{"February 2026"}).join("; "));
        saveScreenshot(*popover, QStringLiteral("go-to-date-four-weeks-%1").arg(schemeName(scheme)));
        const int fourWeeksHeight = popover->height();

        for (int step = 0; step < 6; ++step)
            QTest::keyClick(grid, Qt::Key_Left, Qt::ControlModifier);
        settleLayout();
        ASSERT_EQ(popover->model().monthTitle(), "August 2025");
        EXPECT_EQ(popover->model().rowCount(), 6);
        EXPECT_TRUE(popover->monthButton()->isEnabled()) << qPrintable(popover->monthButton()->toolTip());
        EXPECT_EQ(popover->monthLabel()->palette().color(QPalette::WindowText),
                  inkColor(popover->palette(), Ink::primary));
        EXPECT_GT(popover->height(), fourWeeksHeight);
        EXPECT_TRUE(layoutProblems(*popover, controls + QStringList{"August 2025"}).isEmpty())
            << qPrintable(layoutProblems(*popover, controls + QStringList{"August 2025"}).join("; "));
        const QRect lastRow = grid->visualRect(grid->model()->index(5, 0));
        EXPECT_LE(lastRow.bottom(), grid->viewport()->height()) << "the sixth week is cut off";
        saveScreenshot(*popover, QStringLiteral("go-to-date-six-weeks-%1").arg(schemeName(scheme)));
    }
}

TEST_F(SidebarShots, TheFooterFitsWithAnUpdateWaitingAndQuiet)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        waitForUpdate();
        dashboard.navigation().setSelection(Destination::dictionary());
        auto window = makeWindow();
        settleLayout();
        const QStringList pending{"Dictionary", "Settings", "Updated to 2.1.0 · What's New", "Dismiss"};
        EXPECT_TRUE(layoutProblems(*window, pending).isEmpty()) << qPrintable(layoutProblems(*window, pending).join("; "));
        saveScreenshot(*window, QStringLiteral("sidebar-footer-pending-%1").arg(schemeName(scheme)));

        window->sidebarFooter()->versionLine()->dismissButton()->click();
        dashboard.navigation().setSelection(Destination::meeting(library->id("plans")));
        settleLayout();
        const QStringList quiet{"Dictionary", "Settings", "v2.1.0"};
        EXPECT_TRUE(layoutProblems(*window, quiet).isEmpty()) << qPrintable(layoutProblems(*window, quiet).join("; "));
        saveScreenshot(*window, QStringLiteral("sidebar-footer-quiet-%1").arg(schemeName(scheme)));
    }
}

TEST_F(SidebarShots, DayCellsAndFooterButtonsReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    dashboard.navigation().setSelection(Destination::today());
    auto window = makeWindow();
    GoToDatePopover* popover = openPopover(*window);
    ASSERT_TRUE(popover);
    QTest::keyClick(popover->grid(), Qt::Key_Up);
    QTest::keyClick(popover->grid(), Qt::Key_Left);
    QTest::keyClick(popover->grid(), Qt::Key_Left);
    settleLayout();
    const QString focused = "Tuesday, March 17 · 1 meeting";
    ASSERT_EQ(popover->caption(), focused);

    // A pop-up is no child of the application on the bus: it is read from its own element, as a screen
    // reader reads the window a focus event names.
    const auto popup = testsupport::ownBusSubtree(popover);
    ASSERT_TRUE(popup) << "the popover did not reach the accessibility bus";
    std::optional<QStringList> focusedStates;
    QStringList cells;
    QStringList seen;
    const QRegularExpression dayCaption(QStringLiteral("^[A-Za-z]+, March \\d+ · "));
    for (const auto& element : *popup) {
        seen << element.role + ": " + element.name + " [" + element.states.join(",") + "]";
        if (!element.role.contains("cell") || !dayCaption.match(element.name).hasMatch())
            continue;
        cells << element.name;
        if (element.name == focused)
            focusedStates = element.states;
        else
            EXPECT_FALSE(element.states.contains("selected")) << qPrintable(element.name);
    }
    // Every day of March is a cell named by its caption.
    EXPECT_EQ(cells.size(), 31) << qPrintable(seen.join(" | "));
    EXPECT_TRUE(cells.contains("Sunday, March 1 · No meetings")) << qPrintable(cells.join(" | "));
    EXPECT_TRUE(cells.contains("Wednesday, March 25 · 1 meeting")) << qPrintable(cells.join(" | "));
    ASSERT_TRUE(focusedStates) << qPrintable(seen.join(" | "));
    EXPECT_TRUE(focusedStates->contains("selected")) << qPrintable(focusedStates->join(", "));
    const QStringList popupButtons = testsupport::busNames(*popup, QStringLiteral("push button"));
    for (const QString& button : {"March 2026", "Previous month", "Today", "Next month"})
        EXPECT_TRUE(popupButtons.contains(button)) << qPrintable(button) << " among " << qPrintable(popupButtons.join(", "));

    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
    for (const QString& button : {"Dictionary", "Settings", "v2.1.0"})
        EXPECT_TRUE(buttons.contains(button)) << qPrintable(button) << " among " << qPrintable(buttons.join(", "));
}

} // namespace
