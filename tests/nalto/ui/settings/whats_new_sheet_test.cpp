// The What's New sheet and the changelog rows offscreen over a real dashboard state: what the sheet
// lists and says, "Full Changelog" ending on the settings window's Info page with the changelog open
// (and closed again after another tab), entries read as inline Markdown, dates in the user's locale.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/settings/changelog_row.h"
#include "nalto/ui/settings/settings_info_page.h"
#include "nalto/ui/settings/settings_window.h"
#include "nalto/ui/settings/whats_new_sheet.h"

#include "../state/manual_state_clock.h"
#include "platform/defaults/user_defaults.h"
#include "test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimeZone>
#include <QToolButton>
#include <gtest/gtest.h>

using nalto::ui::ChangelogSection;
using nalto::ui::DashboardState;
using nalto::ui::SettingsPage;
using nalto::ui::WhatsNewRange;
using nalto::ui::ChangelogLook;
using nalto::ui::ChangelogRow;
using nalto::ui::WhatsNewSheet;

namespace {

ChangelogLook lookOf(std::optional<QString> label, bool devBuild)
{
    ChangelogLook look;
    look.versionLabel = std::move(label);
    look.isDevBuild = devBuild;
    return look;
}

class WhatsNewSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<platform::UserDefaults>(testsupport::freshDir() + QStringLiteral("/Nalto.conf"));
        DashboardState::Environment environment{*defaults, clock, QStringLiteral("1.5.0"), [this] { ++activations; },
                                                std::nullopt, std::nullopt};
        state = std::make_unique<DashboardState>(std::move(environment));
        state->setOpenSettingsWindow([this] { ++settingsOpened; });
    }

    static std::vector<ChangelogSection> changelog()
    {
        return {{QStringLiteral("Unreleased"), std::nullopt, {QStringLiteral("Work in progress")}},
                {QStringLiteral("1.5.0"), QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC),
                 {QStringLiteral("**Faster** search"), QStringLiteral("A `--flag`")}},
                {QStringLiteral("1.4.0"), std::nullopt, {QStringLiteral("Summaries")}},
                {QStringLiteral("1.3.2"), std::nullopt, {QStringLiteral("Fixes")}},
                {QStringLiteral("1.3.0"), std::nullopt, {QStringLiteral("First")}}};
    }

    QStringList listed(const WhatsNewSheet& sheet) const
    {
        QStringList versions;
        for (const ChangelogSection& section : sheet.changelogView()->sections())
            versions << section.version;
        return versions;
    }

    ManualStateClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<DashboardState> state;
    int activations = 0;
    int settingsOpened = 0;
};

} // namespace

TEST_F(WhatsNewSheetTest, APendingRangeWithoutStartThenAnUpdateListsFromTheOldPendingVersion)
{
    // Notes pending for 1.4.0 without a lower end, then a launch of 1.5.0.
    WhatsNewRange range{QStringLiteral("1.3.999999"), QStringLiteral("1.5.0")};
    WhatsNewSheet sheet(range, *state, changelog(), lookOf(QStringLiteral("1.5.0"), false), nullptr);
    EXPECT_EQ(sheet.size(), QSize(560, 480));
    EXPECT_EQ(sheet.titleLabel()->text(), QStringLiteral("What's New in Nalto"));
    EXPECT_EQ(sheet.subtitleText()->text(), QStringLiteral("Version 1.5.0"));
    EXPECT_EQ(listed(sheet), (QStringList{"1.5.0", "1.4.0"}));
    EXPECT_EQ(sheet.fullChangelogButton()->text(), QStringLiteral("Full Changelog"));
    EXPECT_FALSE(sheet.fullChangelogButton()->isDefault());
    EXPECT_TRUE(sheet.doneButton()->isDefault());
}

TEST_F(WhatsNewSheetTest, ADevelopmentBuildListsTheUnreleasedNotesUnderItsLabel)
{
    WhatsNewSheet sheet({QStringLiteral("1.3.2"), QStringLiteral("1.5.0")}, *state, changelog(),
                        lookOf(QStringLiteral("1.5.0+dev"), true), nullptr);
    EXPECT_EQ(sheet.subtitleText()->text(), QStringLiteral("Updated from 1.3.2 to 1.5.0+dev"));
    EXPECT_EQ(listed(sheet), (QStringList{"Unreleased", "1.5.0", "1.4.0"}));
    EXPECT_EQ(sheet.changelogView()->titles().front(), QStringLiteral("1.5.0+dev (unreleased)"));
    // One document: the dividers between the sections, the titles and the entries as lines of it.
    const QString text = sheet.changelogView()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("1.5.0+dev (unreleased)\n\u2022\u2002Work in progress\n")))
        << qPrintable(text);
    // The divider is an empty line of its own above every later section.
    EXPECT_TRUE(text.contains(QStringLiteral("Work in progress\n\n1.5.0\u2002"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\u2022\u2002Faster search\n\u2022\u2002A --flag\n\n1.4.0\n")))
        << qPrintable(text);
}

TEST_F(WhatsNewSheetTest, FullChangelogClosesTheSheetAndOpensInfoWithTheChangelogOpen)
{
    nalto::ui::SettingsEnvironment environment{*state};
    environment.resizeDuration = std::chrono::milliseconds(0);
    nalto::ui::SettingsWindow settings(std::move(environment));
    state->setOpenSettingsWindow([&] {
        ++settingsOpened;
        settings.show();
    });

    WhatsNewSheet sheet({std::nullopt, QStringLiteral("1.5.0")}, *state, changelog(), ChangelogLook{}, nullptr);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    int finished = 0;
    QObject::connect(&sheet, &QDialog::finished, [&] { ++finished; });
    QTest::mouseClick(sheet.fullChangelogButton(), Qt::LeftButton);

    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(state->changelogExpanded());
    EXPECT_EQ(state->settingsPage(), SettingsPage::info);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_GE(activations, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    EXPECT_EQ(settings.tabs()->currentIndex(), int(SettingsPage::info));
    ASSERT_NE(settings.infoPage(), nullptr);
    EXPECT_TRUE(settings.infoPage()->changelogList()->isExpanded());
    ASSERT_NE(settings.infoPage()->changelogView(), nullptr);
    EXPECT_TRUE(settings.infoPage()->changelogView()->isVisible());

    // Another tab and back: the list is closed.
    settings.tabs()->tabBar()->setCurrentIndex(int(SettingsPage::general));
    EXPECT_FALSE(state->changelogExpanded());
    settings.tabs()->tabBar()->setCurrentIndex(int(SettingsPage::info));
    EXPECT_FALSE(settings.infoPage()->changelogList()->isExpanded());
}

TEST(ChangelogRowEntries, KeepInlineMarkdownAndTurnBlockStartsIntoText)
{
    struct Case {
        QString entry;
        QString text; // what the row reads
    };
    const std::vector<Case> cases{
        {QStringLiteral("**bold** word"), QStringLiteral("bold word")},
        {QStringLiteral("Run `nalto --mcp`"), QStringLiteral("Run nalto --mcp")},
        {QStringLiteral("See [the guide](https://nalto.app/guide)"), QStringLiteral("See the guide")},
        {QStringLiteral("# 1 in the list"), QStringLiteral("# 1 in the list")},
        {QStringLiteral("1. x"), QStringLiteral("1. x")},
        {QStringLiteral("2) y"), QStringLiteral("2) y")},
        {QStringLiteral("> quoted"), QStringLiteral("> quoted")},
        {QStringLiteral("- dash"), QStringLiteral("- dash")},
        {QStringLiteral("```"), QStringLiteral("```")},
        {QStringLiteral("---"), QStringLiteral("---")},
        {QStringLiteral("    four spaces"), QStringLiteral("    four spaces")},
        {QStringLiteral("<b>html</b>"), QStringLiteral("<b>html</b>")},
    };
    for (const Case& c : cases) {
        const auto document = ChangelogRow::entryDocument(c.entry);
        ASSERT_NE(document, nullptr) << qPrintable(c.entry);
        EXPECT_EQ(document->blockCount(), 1) << qPrintable(c.entry);
        EXPECT_EQ(document->toPlainText(), c.text) << qPrintable(c.entry);
    }

    const auto bold = ChangelogRow::entryDocument(QStringLiteral("**bold** word"));
    QTextCursor cursor(bold.get());
    cursor.setPosition(2);
    EXPECT_GE(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(7);
    EXPECT_LT(cursor.charFormat().fontWeight(), QFont::Bold);

    const auto code = ChangelogRow::entryDocument(QStringLiteral("Run `nalto --mcp`"));
    QTextCursor inCode(code.get());
    inCode.setPosition(6);
    EXPECT_TRUE(inCode.charFormat().fontFixedPitch());

    const auto link = ChangelogRow::entryDocument(QStringLiteral("See [the guide](https://nalto.app/guide)"));
    QTextCursor inLink(link.get());
    inLink.setPosition(6);
    EXPECT_EQ(inLink.charFormat().anchorHref(), QStringLiteral("https://nalto.app/guide"));
}

TEST(ChangelogRowEntries, ALinkOpensThroughTheOpener)
{
    QStringList opened;
    ChangelogLook look;
    look.openLink = [&](const QString& url) { opened << url; };
    nalto::ui::ChangelogView view({{QStringLiteral("1.0"), std::nullopt, {QStringLiteral("See [it](https://nalto.app/x)")}}},
                                        look, false);
    EXPECT_TRUE(view.toHtml().contains(QStringLiteral("href=\"https://nalto.app/x\"")));
    emit view.anchorClicked(QUrl(QStringLiteral("https://nalto.app/x")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://nalto.app/x")});
}

TEST(ChangelogRowEntries, TheDateReadsInTheUsersLocale)
{
    const ChangelogSection section{QStringLiteral("1.2.0"), QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC),
                                   {QStringLiteral("x")}};
    ChangelogLook us;
    us.locale = icu::Locale("en_US");
    EXPECT_EQ(ChangelogRow::dateText(section, us), QStringLiteral("Mar 4, 2026"));
    ChangelogLook de;
    de.locale = icu::Locale("de_DE");
    EXPECT_EQ(ChangelogRow::dateText(section, de), QStringLiteral("4. M\u00e4rz 2026"));
    EXPECT_EQ(ChangelogRow::dateText({QStringLiteral("1.2.0"), std::nullopt, {}}, de), std::nullopt);
    nalto::ui::ChangelogView view({section}, de, false);
    EXPECT_TRUE(view.toPlainText().startsWith(QStringLiteral("1.2.0\u20024. M\u00e4rz 2026\n"))) << qPrintable(view.toPlainText());
}
