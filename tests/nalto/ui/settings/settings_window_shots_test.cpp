// The settings window as the desktop draws it, under Xvfb in the light and the dark scheme: each page
// (General in full, with the organisation's policy too, and the pages still empty) and the preview
// sheet of what the next upload sends. Every text fits or is cut with "…" on purpose and the named
// controls show; the pictures are saved for review in <build>/screenshots/settings. The tabs and the
// General page's controls are read back over the accessibility bus by their titles.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/settings/settings_general_page.h"
#include "nalto/ui/settings/settings_window.h"

#include "../state/manual_state_clock.h"
#include "../../../brisko/diagnostics/diagnostics_fixture.h"
#include "atspi_readback.h"
#include "view_shots.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using nalto::ui::DashboardState;
using nalto::ui::SettingsPage;
using nalto::ui::SettingsEnvironment;
using nalto::ui::SettingsWindow;

namespace {

const QString ellipsis(QChar(0x2026));

class WindowShots : public diagnosticstest::HubTest {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        HubTest::SetUp();
    }
    void TearDown() override
    {
        window.reset();
        state.reset();
        HubTest::TearDown();
    }

    SettingsWindow& showWindow()
    {
        window.reset();
        state.reset();
        makeHub();
        hub->start(false);
        hub->stop();
        state = std::make_unique<DashboardState>(DashboardState::Environment{
            *defaults, stateClock, QStringLiteral("1.4.0"), [] {}, std::nullopt, std::nullopt});
        SettingsEnvironment environment{*state};
        environment.diagnostics = hub.get();
        environment.resizeDuration = std::chrono::milliseconds(0);
        window = std::make_unique<SettingsWindow>(std::move(environment));
        showAndWait(*window);
        settleLayout();
        return *window;
    }

    void check(QWidget& shown, const QString& name, const QStringList& named)
    {
        const QStringList problems = layoutProblems(shown, named);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + ": " + problems.join("; "));
        saveScreenshot(shown, name);
    }

    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
    std::unique_ptr<DashboardState> state;
    std::unique_ptr<SettingsWindow> window;
};

const QStringList generalControls{"Show Nalto in the taskbar", "Share diagnostics with Nalto's developer",
                                  "Show What's Sent" + ellipsis};

} // namespace

TEST_F(WindowShots, EveryPageAndThePreviewFitInBothSchemes)
{
    identity.isDevBuild = true;
    putPending(60);
    putMetric(60, diagnosticstest::reportOfWeight(3));
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        const QString suffix = "-" + schemeName(scheme);
        SettingsWindow& shown = showWindow();
        for (int i = 0; i < shown.tabs()->count(); ++i) {
            const auto page = SettingsPage(i);
            state->setSettingsPage(page);
            settleLayout();
            EXPECT_EQ(shown.size(), QSize(600, SettingsWindow::heightFor(page)));
            check(shown, "settings-" + nalto::ui::rawValue(page) + suffix,
                  page == SettingsPage::general ? generalControls : QStringList{});
        }
        state->setSettingsPage(SettingsPage::general);
        settleLayout();
        shown.generalPage()->diagnosticsSection()->previewButton()->click();
        auto* sheet = shown.generalPage()->diagnosticsSection()->preview();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        settleLayout();
        check(*sheet, "settings-diagnostics-preview" + suffix, {"Done"});
        sheet->close();
    }
}

TEST_F(WindowShots, ThePolicyPageFits)
{
    setPolicy(true);
    SettingsWindow& shown = showWindow();
    EXPECT_TRUE(shown.generalPage()->diagnosticsSection()->policyLine()->isVisible());
    check(shown, "settings-general-policy", {"Show Nalto in the taskbar"});
}

TEST_F(WindowShots, TabsAndControlsReadBackOverTheBusByTitle)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    showWindow();
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    EXPECT_EQ(testsupport::busNames(*tree, "page tab"),
              (QStringList{"General", "Account", "Transcription", "Summaries", "MCP", "Info"}));
    const QStringList boxes = testsupport::busNames(*tree, "check box");
    EXPECT_TRUE(boxes.contains("Show Nalto in the taskbar")) << qPrintable(boxes.join(", "));
    EXPECT_TRUE(boxes.contains("Share diagnostics with Nalto's developer")) << qPrintable(boxes.join(", "));
    EXPECT_TRUE(testsupport::busNames(*tree, "push button").contains("Show What's Sent" + ellipsis));
    for (const auto& element : *tree)
        if (element.role == "check box" && element.name == "Show Nalto in the taskbar") {
            EXPECT_EQ(element.description, "Lets you pin Nalto; clicking the icon opens its window. The tray owl "
                                           "stays either way.");
            EXPECT_TRUE(element.states.contains("enabled"));
        }
}
