// The Transcription, MCP and Summaries pages as the desktop draws them, under Xvfb in the light and the dark
// scheme, 600 px wide as in the settings window: the Transcription page with its permissions missing
// and granted, the MCP page off, on with an allowed app and with the local server's failure, the
// Summaries page in each state of the model's download and the model menu's open list. Every
// text fits or is cut with "…" on purpose and the named controls show; the pictures are saved for
// review in <build>/screenshots/settings. Every switch is read back over the accessibility bus with
// its title and state. The display's own answers: capture is allowed under Xvfb, the accessibility
// bus answers while at-spi2-core runs, and "Copy" fills the X clipboard with exactly the command.

#include "mcp_page_fixture.h"
#include "summary_model_fixture.h"
#include "transcription_page_fixture.h"

#include "nalto/ui/settings/settings_summaries_page.h"

#include "atspi_readback.h"
#include "nalto/ui/settings/setting_caption.h"
#include "view_shots.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QAbstractItemView>
#include <QHostAddress>
#include <QPushButton>
#include <QProgressBar>
#include <QTcpServer>
#include <gtest/gtest.h>

using nalto::ui::PermissionProbes;

namespace {

const QString ellipsis(QChar(0x2026));

// Every switch the window shows, by its title and whether it is on, as the bus reads it back.
void expectSwitchesOnTheBus(QWidget& window)
{
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    QMap<QString, bool> read;
    for (const auto& element : *tree)
        if (element.role == "check box")
            read.insert(element.name, element.states.contains("checked"));
    int checked = 0;
    for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
        if (!box->isVisibleTo(&window))
            continue;
        ++checked;
        ASSERT_FALSE(box->accessibleName().isEmpty());
        ASSERT_TRUE(read.contains(box->accessibleName())) << qPrintable(box->accessibleName());
        EXPECT_EQ(read.value(box->accessibleName()), box->isChecked()) << qPrintable(box->accessibleName());
    }
    EXPECT_GT(checked, 0);
}

class TranscriptionShots : public transcriptionpage::PageFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        PageFixture::SetUp();
    }
    void check(const QString& name, const QStringList& named)
    {
        settleLayout();
        const QStringList problems = layoutProblems(*tabs, named);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + ": " + problems.join("; "));
        saveScreenshot(*tabs, name);
    }
    static PermissionProbes scripted(bool granted)
    {
        PermissionProbes p;
        p.accessibilityTrusted = [granted] { return granted; };
        p.screenCaptureAllowed = [granted] { return granted; };
        p.requestScreenCapture = [](std::function<void()> done) { done(); };
        return p;
    }
};

const QByteArray everything = "enabledLanguages=en-US, de-DE, pt-BR\ntranscriptionLocale=auto\nusualLanguage=de-DE\n"
                              "recordingReminder=true\ncalendarMatching=true\ncallReminders=true\n"
                              "speakerNames=true\nvisualSpeakers=true\nuserName=Ana";

class MCPShots : public mcppage::PageFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        PageFixture::SetUp();
    }
    void check(const QString& name, const QStringList& named)
    {
        settleLayout();
        const QStringList problems = layoutProblems(*page, named);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + ": " + problems.join("; "));
        saveScreenshot(*page, name);
    }
};

} // namespace

TEST_F(TranscriptionShots, MissingAndGrantedPermissionsFitInBothSchemes)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        probes = scripted(false);
        server.reset(); // no notification server
        auto& missing = show(everything + "\ncalendarAccess=denied");
        ASSERT_TRUE(QTest::qWaitFor([&] { return states->readsSettled() && missing.screenButton()->isVisible(); }));
        ASSERT_TRUE(missing.accessibilityButton()->isVisible());
        ASSERT_TRUE(missing.reminderWarning()->isVisible());
        check("settings-transcription-missing-" + schemeName(scheme),
              {"Transcribe meetings automatically", "Open Settings", "Default language", "Fallback when unsure",
               "Your name", "Detect who is speaking on screen"});

        probes = scripted(true);
        auto& granted = show(everything + "\ncalendarAccess=granted", true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return states->readsSettled(); }));
        EXPECT_FALSE(granted.screenButton()->isVisible());
        EXPECT_FALSE(granted.reminderWarning()->isVisible());
        check("settings-transcription-granted-" + schemeName(scheme),
              {"Name speakers", "Notify me a minute before calls", "Portugu\u00eas"});
    }
}

TEST_F(TranscriptionShots, TheDisplaysOwnAnswersAndTheSwitchesOnTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    int asked = 0;
    PermissionProbes desktop = PermissionProbes::desktop(nullptr);
    desktop.requestScreenCapture = [&asked](std::function<void()> done) {
        ++asked;
        done();
    };
    probes = desktop;
    auto& p = show("speakerNames=true\nvisualSpeakers=false\nenabledLanguages=en-US, fr-FR");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return states->readsSettled()
               && p.accessibilityStatus()->text()
                      == "Reads participant names from the meeting window. Nothing is clicked or typed.";
    })) << "the accessibility bus of at-spi2-core answers";
    EXPECT_FALSE(p.accessibilityButton()->isVisible());
    p.visualToggle()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return states->readsSettled(); }));
    EXPECT_EQ(asked, 0) << "capture is allowed under X11: nothing is asked";
    EXPECT_EQ(p.screenStatus()->text(), "Looks at the meeting window, only during a meeting, for the coloured border "
                                        "around the speaker. Frames are not kept.");
    EXPECT_FALSE(p.screenButton()->isVisible());
    settleLayout();
    expectSwitchesOnTheBus(*tabs);
}

TEST_F(MCPShots, OffOnWithAnAppAndWithAStartFailureFitInBothSchemes)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        const QString suffix = "-" + schemeName(scheme);
        defaults->set(QStringLiteral("mcpEnabled"), false);
        makeHub();
        makePage();
        check("settings-mcp-off" + suffix, {"Let AI apps read your meetings"});

        defaults->set(QStringLiteral("mcpEnabled"), true);
        makeHub();
        allow({std::nullopt, "Claude Code", "/home/ana/.local/bin/claude"});
        makePage();
        page->resize(600, 1300);
        check("settings-mcp-on" + suffix, {"Let AI apps read attachments", "Copy", "Remove"});
        brisko::Keychain(mcppage::approvalsService).remove(LocalClientApprovals::account);

        page.reset();
        hub.reset();
        QFile::remove(DataDirectory::url("mcp.sock"));
        occupySocket();
        makeHub();
        makePage();
        page->resize(600, 1300);
        ASSERT_TRUE(page->startErrorLabel()->isVisible());
        check("settings-mcp-start-failed" + suffix, {"Let AI apps correct transcripts"});
        page.reset();
        hub.reset();
        other.kill();
        other.waitForFinished();
        QFile::remove(DataDirectory::url("mcp.sock"));
    }
}

TEST_F(MCPShots, CopyPutsExactlyTheCommandThatAShellRunsWithThePathWhole)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    // An install path with a space and a quote, as an AppImage's path.
    const QString installed = "/opt/My Apps/Ana's Nalto/Nalto.AppImage";
    const QByteArray appImage = qgetenv("APPIMAGE");
    qputenv("APPIMAGE", installed.toUtf8());
    defaults->set(QStringLiteral("mcpEnabled"), true);
    makePage();
    qputenv("APPIMAGE", appImage);
    if (appImage.isEmpty())
        qunsetenv("APPIMAGE");
    ASSERT_TRUE(page->commandRows()->isVisible());
    EXPECT_EQ(page->commandRow()->commandLabel()->toolTip(), page->commandRow()->command());

    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("something else");
    page->claudeCodeRow()->copyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->text() != "something else"; }));
    const QString copied = clipboard->text();
    EXPECT_EQ(copied, page->claudeCodeRow()->command());
    EXPECT_FALSE(copied.contains('\n'));
    EXPECT_TRUE(copied.startsWith("claude mcp add nalto -- "));

    // A stub `claude` on PATH writes each argument it is handed on a line of its own.
    const QString bin = testsupport::freshDir();
    const QString record = bin + "/arguments";
    QFile stub(bin + "/claude");
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    stub.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n").toUtf8());
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin + ":" + env.value("PATH"));
    shell.setProcessEnvironment(env);
    shell.start("/bin/sh", {"-c", copied});
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_EQ(shell.exitCode(), 0);
    QFile arguments(record);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()).split('\n', Qt::SkipEmptyParts),
              (QStringList{"mcp", "add", "nalto", "--", installed, "--mcp"}));

    page->commandRow()->copyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->text() == page->commandRow()->command(); }));
    EXPECT_EQ(clipboard->text(), MCPService::shellQuoted(installed) + " --mcp");

    settleLayout();
    expectSwitchesOnTheBus(*page);
}

// --- The Summaries page and the model menu.

using namespace summaryfixture;

namespace {

class SummariesShots : public summaryfixture::SummaryFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        SummaryFixture::SetUp();
    }
    void TearDown() override
    {
        page.reset();
        SummaryFixture::TearDown();
    }
    nalto::ui::SettingsSummariesPage& showPage(const QByteArray& settings, std::uint64_t memory,
                                                     const std::vector<LocalModel>& installed = {})
    {
        page.reset();
        makeModel(settings, memory, installed);
        nalto::ui::SettingsSummariesPage::Options options;
        options.memory = [memory] { return memory; };
        page = std::make_unique<nalto::ui::SettingsSummariesPage>(*coordinator, *model, *defaults, dialogs, options);
        page->resize(600, 460);
        showAndWait(*page);
        settleLayout();
        return *page;
    }
    void check(QWidget& shown, const QString& name, const QStringList& named)
    {
        settleLayout();
        const QStringList problems = layoutProblems(shown, named);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + ": " + problems.join("; "));
        saveScreenshot(shown, name);
    }
    std::unique_ptr<nalto::ui::SettingsSummariesPage> page;
};

} // namespace

TEST_F(SummariesShots, EachDownloadStateAndTheOpenMenuFitInBothSchemes)
{
    using Kind = SummaryModel::State::Kind;
    // A server on loopback that takes the connection and never answers: the download stays under way.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        const QString suffix = "-" + schemeName(scheme);

        auto& absent = showPage("summariesEnabled=true\nsummaryModel=qwen3.5-9b", 15 * gib);
        ASSERT_TRUE(absent.lowMemoryWarning()->isVisible());
        check(absent, "settings-summaries-absent" + suffix, {"Summarize meetings", "Download", "Model"});

        absent.stateButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == Kind::failed; }, 60000));
        check(absent, "settings-summaries-failed" + suffix, {"Try Again"});

        power->hasBattery = true;
        auto& shown = showPage("summariesEnabled=true\nsummaryModel=qwen3.5-9b", 32 * gib, {light, balanced});
        ASSERT_TRUE(shown.hintRow()->isVisible());
        ASSERT_TRUE(shown.batteryRow()->isVisible());
        check(shown, "settings-summaries-ready" + suffix,
              {"Remove Model\u2026", "Switch", "Not Now", "Remove\u2026", "Write summaries on battery"});

        auto& downloading = showPage("summariesEnabled=true\nsummaryModel=qwen3.5-9b", 16 * gib);
        defaults->set(QStringLiteral("summaryModelsBaseURL"),
                      QStringLiteral("https://127.0.0.1:%1/hub").arg(silent.serverPort()));
        downloading.stateButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return downloading.progressBar()->isVisible(); }));
        EXPECT_EQ(downloading.stateText()->text(), "0 % of 6 GB");
        check(downloading, "settings-summaries-downloading" + suffix, {"Cancel"});
        downloading.stateButton()->click(); // Cancel
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->state().kind == Kind::absent; }, 30000));
        EXPECT_EQ(downloading.stateText()->text(), "The Light model isn't downloaded.");
        EXPECT_EQ(downloading.stateButton()->text(), "Download");

        // The menu's open list at 16 GiB.
        auto& menu = showPage("summariesEnabled=false\nsummaryModel=qwen3.5-9b", 16 * gib);
        menu.picker()->showPopup();
        QWidget* list = menu.picker()->view()->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
        settleLayout();
        saveScreenshot(*list, "settings-summaries-menu" + suffix);
        menu.picker()->hidePopup();
    }
    power->hasBattery = false;
}

TEST_F(SummariesShots, TheMenusItemsReadBackOverTheBusWithTheirMarks)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    auto& shown = showPage("summariesEnabled=false\nsummaryModel=qwen3.5-9b", 16 * gib);
    shown.picker()->showPopup();
    QWidget* list = shown.picker()->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    settleLayout();
    const auto items = testsupport::ownBusSubtree(shown.picker()->view());
    ASSERT_TRUE(items) << "the open list did not reach the accessibility bus";
    QStringList names;
    for (const auto& element : *items)
        if (element.name.contains(" \u00b7 "))
            names << element.name;
    // Qt's item views report no disabled state for an item over the bus: the mark is what tells a
    // screen reader's user that a model cannot be chosen here.
    EXPECT_EQ(names, (QStringList{"Light \u00b7 6 GB \u2014 recommended", "Balanced \u00b7 7 GB \u2014 needs 24 GB of memory",
                                  "High accuracy \u00b7 15 GB \u2014 needs 32 GB of memory"}));
    shown.picker()->hidePopup();
}
