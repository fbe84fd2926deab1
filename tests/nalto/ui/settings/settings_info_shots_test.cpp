// The Info page, the What's New sheet and the notices sheet as the desktop draws them, under Xvfb in
// the light and the dark scheme: the page with its lists closed and opened, What's New over three
// sections, and the notices the build wrote. Every text fits or is cut with "…" on purpose and the named
// controls show; the pictures are saved for review in <build>/screenshots/settings. The lists' titles
// and whether each is open are read back over the accessibility bus.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/settings/settings_info_page.h"
#include "nalto/ui/settings/settings_window.h"
#include "nalto/ui/settings/whats_new_sheet.h"
#include "nalto/system/first_run.h"

#include "../state/manual_state_clock.h"
#include "atspi_readback.h"
#include "platform/defaults/user_defaults.h"
#include "test_env.h"
#include "view_shots.h"

#include <QIcon>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

using nalto::ui::ChangelogSection;
using nalto::ui::DashboardState;
using nalto::ui::SettingsPage;
using nalto::ui::SettingsWindow;

namespace {

const QString ellipsis(QChar(0x2026));

class InfoShots : public OnDisplay {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        OnDisplay::SetUp();
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral(NALTO_ICON_DIR));
        defaults = std::make_unique<platform::UserDefaults>(testsupport::freshDir() + QStringLiteral("/Nalto.conf"));
        setup = std::make_unique<SetupState>(*defaults);
    }
    void TearDown() override
    {
        window.reset();
        state.reset();
    }

    SettingsWindow& showInfo()
    {
        window.reset();
        state = std::make_unique<DashboardState>(DashboardState::Environment{
            *defaults, clock, QStringLiteral("1.4.0"), [] {}, std::nullopt, std::nullopt});
        state->setSettingsPage(SettingsPage::info);
        nalto::ui::SettingsEnvironment environment{*state};
        environment.resizeDuration = std::chrono::milliseconds(0);
        environment.setup = setup.get();
        environment.isSignedIn = [] { return false; };
        environment.openSetupWindow = [] {};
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

    static std::vector<ChangelogSection> threeSections()
    {
        return {{QStringLiteral("1.4.0"), QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC),
                 {QStringLiteral("**Faster** search over every meeting, with `Ctrl+F` in the transcript"),
                  QStringLiteral("Summaries name the [speakers](https://nalto.app/speakers) they quote")}},
                {QStringLiteral("1.3.2"), QDateTime(QDate(2026, 2, 12), QTime(10, 0), Qt::UTC),
                 {QStringLiteral("# 1 of the fixes: recordings no longer stop when the headset changes"),
                  QStringLiteral("1. The tray owl shows again after a restart of the panel")}},
                {QStringLiteral("1.3.0"), std::nullopt, {QStringLiteral("What's New after each update")}},
                {QStringLiteral("1.2.0"), std::nullopt, {QStringLiteral("Not listed")}}};
    }

    ManualStateClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<SetupState> setup;
    std::unique_ptr<DashboardState> state;
    std::unique_ptr<SettingsWindow> window;
};

} // namespace

TEST_F(InfoShots, TheInfoPageAndItsSheetsFitInBothSchemes)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        const QString suffix = "-" + schemeName(scheme);
        SettingsWindow& shown = showInfo();
        auto* page = shown.infoPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(shown.size(), QSize(600, 520));
        check(shown, "settings-info-collapsed" + suffix, {"Show Setup Again", "Changelog", "Third-party software", "Models"});

        state->setChangelogExpanded(true);
        page->softwareList()->setExpanded(true);
        page->modelsList()->setExpanded(true);
        settleLayout();
        check(shown, "settings-info-expanded" + suffix, {"Show Setup Again", "Changelog"});
        ASSERT_NE(page->changelogView(), nullptr);
        EXPECT_GE(page->changelogView()->height(), page->changelogView()->heightForWidth(page->changelogView()->width()));
        // Scrolled to the models and the notices button.
        QScrollArea* area = shown.tab(SettingsPage::info);
        area->ensureWidgetVisible(page->noticesButton());
        settleLayout();
        check(shown, "settings-info-expanded-software" + suffix, {"Show Licenses and Notices" + ellipsis});
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        settleLayout();
        check(shown, "settings-info-expanded-models" + suffix, {});

        page->noticesButton()->click();
        auto* notices = page->noticesSheet();
        ASSERT_NE(notices, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(notices));
        settleLayout();
        check(*notices, "settings-notices" + suffix, {"Done", "Licenses and Notices"});
        notices->doneButton()->click();

        nalto::ui::ChangelogLook look;
        look.versionLabel = QStringLiteral("1.4.0");
        nalto::ui::WhatsNewSheet sheet({QStringLiteral("1.2.0"), QStringLiteral("1.4.0")}, *state, threeSections(),
                                             look, nullptr);
        EXPECT_EQ(sheet.changelogView()->sections().size(), 3u);
        showAndWait(sheet);
        settleLayout();
        check(sheet, "whats-new" + suffix, {"Done", "Full Changelog"});
    }
}

TEST_F(InfoShots, TheListsReadBackOverTheBusWithTheirState)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    SettingsWindow& shown = showInfo();
    shown.infoPage()->modelsList()->setExpanded(true);
    settleLayout();
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    QHash<QString, QStringList> states;
    for (const auto& element : *tree)
        if (element.name == "Changelog" || element.name == "Third-party software" || element.name == "Models")
            states.insert(element.name, element.states);
    ASSERT_EQ(states.size(), 3) << qPrintable(QStringList(states.keys()).join(", "));
    for (const QString& name : {QStringLiteral("Changelog"), QStringLiteral("Third-party software")}) {
        EXPECT_TRUE(states[name].contains("expandable")) << qPrintable(name + ": " + states[name].join(", "));
        EXPECT_FALSE(states[name].contains("expanded")) << qPrintable(name + ": " + states[name].join(", "));
    }
    EXPECT_TRUE(states["Models"].contains("expanded")) << qPrintable(states["Models"].join(", "));
}
