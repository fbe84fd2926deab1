// The foot of the dashboard's sidebar over the dashboard state and a real defaults file, offscreen:
// the Dictionary button's accent and history step, Settings on its General page, and the version
// line's states (an update from 1.2 to 1.3, dismissed or opened, a build label, no version at all),
// following the waiting news wherever they change.

#include "nalto/ui/dashboard/sidebar_footer.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"

#include "../state/manual_state_clock.h"
#include "test_env.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace nalto::ui;
using nalto::ui::Destination;
using nalto::ui::SettingsPage;
using nalto::ui::WhatsNewRange;

namespace {

class Footer : public ::testing::Test {
protected:
    void SetUp() override
    {
        dashboard.setOpenSettingsWindow([this] { ++settingsOpened; });
    }

    void make()
    {
        footer = std::make_unique<SidebarFooter>(SidebarVersionLine::Environment{
            dashboard, defaults, [this](const QString& id) { openedWindows << id; }, [this] { return label; }});
        footer->resize(280, footer->sizeHint().height());
        footer->show();
    }

    void updateFrom12To13()
    {
        defaults.set(QString(AppSettings::Key::whatsNewVersion), QStringLiteral("1.3"));
        defaults.set(QString(AppSettings::Key::whatsNewFromVersion), QStringLiteral("1.2"));
    }

    SidebarVersionLine& line() const { return *footer->versionLine(); }
    bool pending() const { return line().updateNotice()->isVisibleTo(footer.get()); }
    bool quiet() const { return line().versionButton()->isVisibleTo(footer.get()); }
    QColor dictionaryInk() const { return footer->dictionaryButton()->palette().color(QPalette::ButtonText); }

    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC)};
    nalto::ui::DashboardState dashboard{
        {defaults, stateClock, QStringLiteral("1.3"), {}, std::nullopt, std::nullopt}};
    std::optional<QString> label = QStringLiteral("1.3");
    int settingsOpened = 0;
    QStringList openedWindows;
    std::unique_ptr<SidebarFooter> footer;
};

TEST_F(Footer, TheDictionaryIsTintedWhileItShowsAndIsAStepOfTheHistory)
{
    make();
    const QPalette& palette = footer->palette();
    EXPECT_EQ(footer->dictionaryButton()->toolTip(), "Names and terms Nalto spells right");
    EXPECT_EQ(dictionaryInk(), nalto::ui::inkColor(palette, nalto::ui::Ink::primary));
    dashboard.navigation().setSelection(Destination::today());
    QTest::mouseClick(footer->dictionaryButton(), Qt::LeftButton);
    EXPECT_EQ(dashboard.navigation().selection(), Destination::dictionary());
    EXPECT_EQ(dictionaryInk(), nalto::ui::accentColor(palette));
    dashboard.navigation().setSelection(Destination::meeting(QUuid::createUuid()));
    EXPECT_EQ(dictionaryInk(), nalto::ui::inkColor(palette, nalto::ui::Ink::primary));
    dashboard.navigation().goBack();
    EXPECT_EQ(dashboard.navigation().selection(), Destination::dictionary());
    dashboard.navigation().goBack();
    EXPECT_TRUE(dashboard.navigation().isShowingToday());
}

TEST_F(Footer, SettingsOpensTheGeneralPageWhateverShowedLast)
{
    make();
    EXPECT_EQ(footer->settingsButton()->toolTip(), "Open Settings (Ctrl+,)");
    EXPECT_TRUE(footer->settingsButton()->shortcut().isEmpty());
    dashboard.setSettingsPage(SettingsPage::info);
    QTest::mouseClick(footer->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(dashboard.settingsPage(), SettingsPage::general);
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(Footer, AnUpdateFrom12To13OpensItsNewsAndTurnsIntoTheVersion)
{
    updateFrom12To13();
    make();
    ASSERT_TRUE(pending());
    EXPECT_FALSE(quiet());
    EXPECT_EQ(line().updateNoticeLabel()->text(), "Updated to 1.3 · What's New");
    EXPECT_EQ(line().updateNotice()->toolTip(), "See what changed in this update");
    EXPECT_EQ(line().dismissButton()->toolTip(), "Dismiss");
    QTest::mouseClick(line().updateNotice(), Qt::LeftButton);
    EXPECT_EQ(dashboard.whatsNew(), (WhatsNewRange{QStringLiteral("1.2"), QStringLiteral("1.3")}));
    EXPECT_EQ(openedWindows, QStringList{"dashboard"});
    EXPECT_FALSE(defaults.contains(QString(AppSettings::Key::whatsNewVersion)));
    EXPECT_FALSE(defaults.contains(QString(AppSettings::Key::whatsNewFromVersion)));
    EXPECT_FALSE(pending());
    ASSERT_TRUE(quiet());
    EXPECT_EQ(line().versionButton()->text(), "v1.3");
}

TEST_F(Footer, DismissForgetsTheNewsWithoutShowingThem)
{
    updateFrom12To13();
    make();
    QTest::mouseClick(line().dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(dashboard.whatsNew());
    EXPECT_FALSE(defaults.contains(QString(AppSettings::Key::whatsNewVersion)));
    EXPECT_FALSE(defaults.contains(QString(AppSettings::Key::whatsNewFromVersion)));
    EXPECT_FALSE(pending());
    EXPECT_TRUE(quiet());

    // News stored elsewhere (the launch after an update, the panel) show at once, and go the same way.
    updateFrom12To13();
    EXPECT_TRUE(pending());
    defaults.remove(QString(AppSettings::Key::whatsNewVersion));
    EXPECT_TRUE(quiet());
}

TEST_F(Footer, TheVersionButtonOpensTheChangelogAndItsMenuTheNewsOfThisVersion)
{
    label = QStringLiteral("1.3+dev");
    make();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(line().versionButton()->text(), "v1.3+dev");
    EXPECT_EQ(line().versionButton()->toolTip(), "Show changelog");
    QTest::mouseClick(line().versionButton(), Qt::LeftButton);
    EXPECT_TRUE(dashboard.changelogExpanded());
    EXPECT_EQ(dashboard.settingsPage(), SettingsPage::info);
    EXPECT_EQ(settingsOpened, 1);

    ASSERT_EQ(line().versionMenu()->actions().size(), 1);
    EXPECT_EQ(line().whatsNewInThisVersionAction()->text(), "What's New in This Version");
    line().whatsNewInThisVersionAction()->trigger();
    EXPECT_EQ(dashboard.whatsNew(), (WhatsNewRange{std::nullopt, QStringLiteral("1.3")}));
}

TEST_F(Footer, WithNeitherNewsNorAVersionTheLastRowIsEmpty)
{
    label.reset();
    make();
    EXPECT_FALSE(pending());
    EXPECT_FALSE(quiet());
    EXPECT_FALSE(line().isVisibleTo(footer.get()));
    updateFrom12To13();
    EXPECT_TRUE(line().isVisibleTo(footer.get()));
    EXPECT_TRUE(pending());
}

} // namespace
