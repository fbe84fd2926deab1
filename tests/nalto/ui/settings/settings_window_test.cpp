// The settings window offscreen over a real dashboard state: the page it shows is the state's, both
// ways; its height follows the page (at once with no animation, by the animation otherwise); opening
// the shown page again announces nothing but still opens and activates; Ctrl+, asks for General; and at
// a user's larger font every tab's title is shown whole, also when the font changes while it is open.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/settings/settings_general_page.h"
#include "nalto/ui/settings/settings_window.h"

#include "../state/manual_state_clock.h"
#include "../../../brisko/diagnostics/diagnostics_fixture.h"
#include "platform/defaults/user_defaults.h"
#include "test_env.h"

#include <QApplication>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using nalto::ui::DashboardState;
using nalto::ui::SettingsPage;
using nalto::ui::SettingsEnvironment;
using nalto::ui::SettingsWindow;

namespace {

class SettingsWindowTest : public diagnosticstest::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        makeHub();
        DashboardState::Environment environment{*defaults, stateClock, QStringLiteral("1.4.0"), [this] { ++activations; },
                                                std::nullopt, std::nullopt};
        state = std::make_unique<DashboardState>(std::move(environment));
    }
    void TearDown() override
    {
        window.reset();
        state.reset();
        HubTest::TearDown();
    }

    SettingsWindow& makeWindow(std::chrono::milliseconds resize = 0ms)
    {
        SettingsEnvironment environment{*state};
        environment.diagnostics = hub.get();
        environment.resizeDuration = resize;
        window = std::make_unique<SettingsWindow>(std::move(environment));
        return *window;
    }

    SettingsPage shownPage() const { return SettingsPage(window->tabs()->currentIndex()); }

    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
    int activations = 0;
    std::unique_ptr<DashboardState> state;
    std::unique_ptr<SettingsWindow> window;
};

const SettingsPage allPages[] = {SettingsPage::general,   SettingsPage::account, SettingsPage::transcription,
                                 SettingsPage::summaries, SettingsPage::mcp,     SettingsPage::info};

} // namespace

TEST_F(SettingsWindowTest, AFreshStateShowsGeneralAt600By400WithTheSixTabsInOrder)
{
    SettingsWindow& shown = makeWindow();
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    EXPECT_EQ(shownPage(), SettingsPage::general);
    EXPECT_EQ(shown.size(), QSize(600, 400));
    QStringList titles;
    for (int i = 0; i < shown.tabs()->count(); ++i)
        titles << shown.tabs()->tabText(i);
    EXPECT_EQ(titles, (QStringList{"General", "Account", "Transcription", "Summaries", "MCP", "Info"}));
    // Each page sits in a scroll area of its own; General holds its page, the pages not built yet are empty.
    EXPECT_EQ(shown.page(SettingsPage::general), shown.generalPage());
    EXPECT_TRUE(shown.page(SettingsPage::summaries));
    EXPECT_TRUE(shown.page(SettingsPage::summaries)->children().isEmpty());
}

// Each page's height, reached by picking its tab (which writes the state) and by the state (which
// moves the tab).
TEST_F(SettingsWindowTest, EachPageHasItsHeightWhicheverWayItIsChosen)
{
    const std::pair<SettingsPage, int> heights[] = {{SettingsPage::general, 400}, {SettingsPage::account, 600},
                                                    {SettingsPage::transcription, 600}, {SettingsPage::summaries, 460},
                                                    {SettingsPage::mcp, 600},         {SettingsPage::info, 520}};
    SettingsWindow& shown = makeWindow();
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    for (const auto& [page, height] : heights) {
        SCOPED_TRACE(nalto::ui::rawValue(page).toStdString());
        EXPECT_EQ(SettingsWindow::heightFor(page), height);
        shown.tabs()->tabBar()->setCurrentIndex(int(page));
        EXPECT_EQ(state->settingsPage(), page);
        EXPECT_EQ(shown.size(), QSize(600, height));
    }
    for (const auto& [page, height] : heights) {
        state->setSettingsPage(page);
        EXPECT_EQ(shownPage(), page);
        EXPECT_EQ(shown.size(), QSize(600, height));
    }
}

TEST_F(SettingsWindowTest, OpenSettingsAtAnotherPageSwitchesTheTabAndAnimatesTheHeight)
{
    int opens = 0;
    state->setOpenSettingsWindow([&] {
        ++opens;
        window->show();
    });
    SettingsWindow& shown = makeWindow(120ms);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    state->openSettings(SettingsPage::transcription);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(shownPage(), SettingsPage::transcription);
    EXPECT_EQ(shown.targetHeight(), 600);
    // The height moves there over the animation, passing through the heights between.
    EXPECT_LT(shown.height(), 600);
    QList<int> seen;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        seen << shown.height();
        return shown.height() == 600;
    }, 5000));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int h) { return h > 400 && h < 600; }));
    EXPECT_EQ(shown.width(), 600);

    state->openSettings(SettingsPage::summaries);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.height() == 460; }, 5000));
    EXPECT_EQ(shown.size(), QSize(600, 460));
}

TEST_F(SettingsWindowTest, TheShownPageAgainAnnouncesNothingButStillOpensAndActivates)
{
    int opens = 0;
    state->setOpenSettingsWindow([&] { ++opens; });
    makeWindow();
    state->openSettings(SettingsPage::summaries);
    EXPECT_EQ(window->size(), QSize(600, 460));
    const int activated = activations;
    QSignalSpy changes(state.get(), &DashboardState::settingsPageChanged);
    QSignalSpy tabChanges(window->tabs(), &QTabWidget::currentChanged);
    state->openSettings(SettingsPage::summaries);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(tabChanges.count(), 0);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(activations, activated + 1);
}

TEST_F(SettingsWindowTest, WithoutAnOpenerThePageStillChangesAndShowsNextTime)
{
    state->openSettings(SettingsPage::info);
    EXPECT_EQ(state->settingsPage(), SettingsPage::info);
    EXPECT_EQ(activations, 1);
    // The window made later opens on that page.
    makeWindow();
    EXPECT_EQ(shownPage(), SettingsPage::info);
    EXPECT_EQ(window->size(), QSize(600, 520));
}

// Summaries picked, the window closed: the page stays Summaries; Ctrl+, asks for General, as the app
// menu's "Settings…" does.
TEST_F(SettingsWindowTest, ClosingKeepsThePageAndCtrlCommaOpensGeneral)
{
    int opens = 0;
    state->setOpenSettingsWindow([&] {
        ++opens;
        window->show();
        window->activateWindow();
    });
    SettingsWindow& shown = makeWindow();
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    shown.tabs()->tabBar()->setCurrentIndex(int(SettingsPage::summaries));
    shown.close();
    EXPECT_FALSE(shown.isVisible());
    EXPECT_EQ(state->settingsPage(), SettingsPage::summaries);
    state->openSettings(SettingsPage::summaries);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    EXPECT_EQ(shownPage(), SettingsPage::summaries);
    QTest::keyClick(&shown, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(state->settingsPage(), SettingsPage::general);
    EXPECT_EQ(shownPage(), SettingsPage::general);
    EXPECT_EQ(shown.size(), QSize(600, 400));
    EXPECT_EQ(opens, 2);
}

TEST_F(SettingsWindowTest, EveryPageHasItsTitleAndSymbol)
{
    makeWindow();
    for (SettingsPage page : allPages) {
        SCOPED_TRACE(nalto::ui::rawValue(page).toStdString());
        EXPECT_FALSE(window->tabs()->tabIcon(int(page)).isNull());
        EXPECT_EQ(window->tab(page)->objectName(), nalto::ui::rawValue(page));
        EXPECT_EQ(window->page(page)->accessibleName(), SettingsWindow::tabTitle(page));
    }
}

namespace {

struct LargerFont {
    double scale;
    // Set while the window is open, rather than before it is made.
    bool whileOpen;
};

class SettingsWindowFont : public SettingsWindowTest, public ::testing::WithParamInterface<LargerFont> {};

INSTANTIATE_TEST_SUITE_P(Scales, SettingsWindowFont,
                         ::testing::Values(LargerFont{1.25, false}, LargerFont{1.25, true}, LargerFont{1.5, false}));

} // namespace

TEST_P(SettingsWindowFont, EveryTabTitleIsShownWholeAtTheDefaultSize)
{
    const QFont normal = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(normal); });
    QFont larger = normal;
    larger.setPointSizeF(normal.pointSizeF() * GetParam().scale);
    if (!GetParam().whileOpen)
        QApplication::setFont(larger);
    SettingsWindow& shown = makeWindow();
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    if (GetParam().whileOpen) {
        ASSERT_EQ(shown.width(), SettingsWindow::windowWidth);
        QApplication::setFont(larger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.tabs()->tabBar()->font() == larger; }));
    }

    const QTabBar* bar = shown.tabs()->tabBar();
    ASSERT_EQ(bar->font().pointSizeF(), larger.pointSizeF());
    // Where the tabs had to share less room than their titles ask, the bar cuts the last ones ("In…").
    EXPECT_LE(bar->sizeHint().width(), bar->width()) << "the window is " << shown.width() << " wide";
    const QFontMetrics metrics(bar->font());
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        EXPECT_LE(bar->tabRect(i).right(), bar->rect().right());
        EXPECT_GT(bar->tabRect(i).width(), metrics.horizontalAdvance(bar->tabText(i)) + bar->iconSize().width());
    }
    // The width grows only as much as the titles need; the height stays the page's.
    EXPECT_GE(shown.width(), SettingsWindow::windowWidth);
    EXPECT_LE(shown.width(), std::max(SettingsWindow::windowWidth, bar->sizeHint().width()));
    EXPECT_EQ(shown.height(), SettingsWindow::heightFor(SettingsPage::general));
}
