// The MCP page offscreen over the real hub (see mcp_page_fixture.h): what a fresh install shows, the
// switches' defaults once MCP is on, the local server's start failure in place of the commands, the
// allowed apps and their removal, the activity section while MCP is off, and a removal the keyring
// could not save.

#include "mcp_page_fixture.h"

#include "nalto/ui/kit/view_style.h"
#include "nalto/ui/settings/mcp_activity_section.h"
#include "nalto/ui/settings/setting_caption.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace mcppage;

namespace {

QPushButton* removeButton(QWidget* row)
{
    for (QPushButton* button : row->findChildren<QPushButton*>())
        if (button->text() == "Remove")
            return button;
    return nullptr;
}

QStringList rowTexts(QWidget* row)
{
    QStringList out;
    for (QLabel* label : row->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            out << label->text();
    return out;
}

} // namespace

using MCPPage = PageFixture;

TEST_F(MCPPage, AFreshInstallShowsOnlyTheFirstSwitchThenTheDefaultsOfTheOthers)
{
    SettingsMCPPage& p = makePage();
    EXPECT_FALSE(p.mcpToggle()->isChecked());
    EXPECT_TRUE(p.mcpToggle()->isVisible());
    EXPECT_FALSE(p.attachmentsRow()->isVisible());
    EXPECT_FALSE(p.correctionsRow()->isVisible());
    EXPECT_FALSE(p.localSection()->isVisible());
    EXPECT_FALSE(p.connectorView()->isVisible());
    EXPECT_FALSE(p.activitySection()->isVisible()) << "an empty log is not shown while MCP is off";

    p.mcpToggle()->click();
    EXPECT_EQ(defaults->value("mcpEnabled").toString(), "true");
    EXPECT_TRUE(hub->isRunning()) << qPrintable(hub->startError().value_or(""));
    EXPECT_TRUE(p.attachmentsRow()->isVisible());
    EXPECT_TRUE(p.attachmentsToggle()->isChecked());
    EXPECT_TRUE(p.correctionsRow()->isVisible());
    EXPECT_FALSE(p.correctionsToggle()->isChecked());
    EXPECT_TRUE(p.localSection()->isVisible());
    EXPECT_TRUE(p.connectorView()->isVisible());
    EXPECT_TRUE(p.activitySection()->isVisible());
    EXPECT_TRUE(p.commandRows()->isVisible());
    EXPECT_FALSE(p.startErrorLabel()->isVisible());
    EXPECT_EQ(p.commandRow()->command(), hub->bridgeCommandLine());
    EXPECT_EQ(p.claudeCodeRow()->command(), "claude mcp add nalto -- " + hub->bridgeCommandLine());
    EXPECT_EQ(p.commandRow()->commandLabel()->toolTip(), hub->bridgeCommandLine());
    EXPECT_EQ(p.allowedAppsLabel()->caption()->line()->text(),
              "None yet. Nalto asks the first time an app uses the command.");
    EXPECT_TRUE(p.clientRows().isEmpty());

    p.correctionsToggle()->click();
    p.attachmentsToggle()->click();
    EXPECT_TRUE(hub->mcpCorrectionsEnabled());
    EXPECT_FALSE(hub->mcpAttachmentsEnabled());
    p.mcpToggle()->click();
    EXPECT_FALSE(hub->isRunning());
    EXPECT_FALSE(p.attachmentsRow()->isVisible());
    EXPECT_FALSE(p.localSection()->isVisible());
}

TEST_F(MCPPage, ASocketAnotherProcessServesShowsWhyInPlaceOfTheCommandsAndStaysInTheActivity)
{
    occupySocket();
    SettingsMCPPage& p = makePage();
    p.mcpToggle()->click();
    ASSERT_TRUE(hub->startError().has_value());
    EXPECT_TRUE(p.startErrorLabel()->isVisible());
    EXPECT_EQ(p.startErrorLabel()->text(), "Couldn't start: " + *hub->startError());
    EXPECT_TRUE(hub->startError()->startsWith("Another Nalto is already serving MCP")) << qPrintable(*hub->startError());
    EXPECT_FALSE(p.commandRows()->isVisible());
    EXPECT_EQ(p.startErrorLabel()->palette().color(QPalette::WindowText), nalto::ui::systemRed());

    // The failed start is an activity entry: turned off, the page keeps the section.
    ASSERT_FALSE(hub->activityLog().entries().isEmpty());
    p.mcpToggle()->click();
    EXPECT_FALSE(p.localSection()->isVisible());
    EXPECT_TRUE(p.activitySection()->isVisible());
    EXPECT_EQ(p.activitySection()->rows().size(), hub->activityLog().entries().size());
}

TEST_F(MCPPage, AllowedAppsAreListedByNameAndRemovedByTheirKey)
{
    defaults->set(QStringLiteral("mcpEnabled"), true);
    makeHub();
    const Client byPath{std::nullopt, "Claude Code", "/home/ana/.local/bin/claude"};
    const Client sandboxed{QStringLiteral("com.example.Assistant"), "Assistant", "/app/bin/assistant"};
    allow(byPath);
    allow(sandboxed);
    SettingsMCPPage& p = makePage();
    ASSERT_EQ(p.clientRows().size(), 2);
    EXPECT_EQ(p.allowedAppsLabel()->caption()->line()->text(),
              "Apps you let use the command. Remove one and Nalto asks again next time.");
    EXPECT_TRUE(rowTexts(p.clientRows()[0]).contains("Claude Code"));
    EXPECT_TRUE(rowTexts(p.clientRows()[0]).contains("/home/ana/.local/bin/claude"));
    EXPECT_TRUE(rowTexts(p.clientRows()[1]).contains("Assistant"));
    EXPECT_TRUE(rowTexts(p.clientRows()[1]).contains("com.example.Assistant"));

    // The app without an id goes by its path, whatever name it gives.
    QPushButton* remove = removeButton(p.clientRows()[0]);
    ASSERT_TRUE(remove);
    remove->click();
    ASSERT_EQ(p.clientRows().size(), 1);
    EXPECT_TRUE(rowTexts(p.clientRows()[0]).contains("Assistant"));
    const auto kept = LocalClientApprovals::load(brisko::Keychain(approvalsService));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value().clients, QList<Client>{sandboxed});
    EXPECT_FALSE(p.approvalsErrorLabel()->isVisible());

    removeButton(p.clientRows()[0])->click();
    EXPECT_TRUE(p.clientRows().isEmpty());
    EXPECT_EQ(p.allowedAppsLabel()->caption()->line()->text(),
              "None yet. Nalto asks the first time an app uses the command.");
}

TEST_F(MCPPage, ARemovalTheKeyringCouldNotSaveShowsItsError)
{
    defaults->set(QStringLiteral("mcpEnabled"), true);
    makeHub();
    const Client app{std::nullopt, "Claude Code", "/home/ana/.local/bin/claude"};
    allow(app);
    SettingsMCPPage& p = makePage();
    ASSERT_EQ(p.clientRows().size(), 1);
    // The keyring locked, as the desktop's screen lock does: the removal cannot be saved.
    ASSERT_TRUE(lockKeyring()) << "the keyring could not be locked";
    removeButton(p.clientRows()[0])->click();
    EXPECT_TRUE(p.clientRows().isEmpty()) << "the row goes at once";
    ASSERT_TRUE(hub->approvalsError().has_value());
    EXPECT_TRUE(p.approvalsErrorLabel()->isVisible());
    EXPECT_EQ(p.approvalsErrorLabel()->text(), *hub->approvalsError());
    EXPECT_EQ(p.approvalsErrorLabel()->palette().color(QPalette::WindowText), nalto::ui::systemRed());
    ASSERT_TRUE(unlockKeyring()) << "the keyring could not be unlocked again";
}
