// The General page over the real diagnostics hub on a temporary root, with a loopback HTTPS server as
// the diagnostics service: the waiting line, the organisation's policy, the development-build note, the
// consent switch granting (an upload arrives) and declining (the queue empties), the preview sheet
// showing sendPreview() unchanged each time afresh, and the taskbar switch writing the dashboard state.

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/settings/settings_general_page.h"

#include "../state/manual_state_clock.h"
#include "../../../brisko/diagnostics/diagnostics_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace diagnosticstest;
using nalto::ui::DashboardState;
using nalto::ui::CrashReportPreview;
using nalto::ui::DiagnosticsSection;
using nalto::ui::SettingsGeneralPage;

namespace {

class GeneralPage : public HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        state = std::make_unique<DashboardState>(DashboardState::Environment{
            *defaults, stateClock, QStringLiteral("1.4.0"), [this] { ++activations; }, std::nullopt, std::nullopt});
    }
    void TearDown() override
    {
        page.reset();
        state.reset();
        HubTest::TearDown();
    }

    // The page over a hub made now, shown. The hub counts its queue at its start; its schedule is
    // stopped again at once, so that nothing is sent but what the page's switch sends.
    SettingsGeneralPage& makePage()
    {
        page.reset();
        makeHub();
        hub->start(false);
        hub->stop();
        page = std::make_unique<SettingsGeneralPage>(*state, nullptr, *hub);
        page->resize(600, 400);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *page;
    }
    DiagnosticsSection& section() { return *page->diagnosticsSection(); }

    ManualStateClock stateClock{QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
    int activations = 0;
    std::unique_ptr<DashboardState> state;
    std::unique_ptr<SettingsGeneralPage> page;
};

} // namespace

TEST(DiagnosticsWaitingText, NamesEachKindWithItsCount)
{
    EXPECT_EQ(DiagnosticsSection::waitingText(0, 0), "Nothing waiting to be sent");
    EXPECT_EQ(DiagnosticsSection::waitingText(1, 0), "1 crash report waiting");
    EXPECT_EQ(DiagnosticsSection::waitingText(0, 2), "2 performance reports waiting");
    EXPECT_EQ(DiagnosticsSection::waitingText(2, 5), "2 crash reports and 5 performance reports waiting");
    EXPECT_EQ(DiagnosticsSection::waitingText(3, 1), "3 crash reports and 1 performance report waiting");
}

// The counts of the queue on disk, as the hub reads them.
TEST_F(GeneralPage, TheWaitingLineFollowsTheHubsQueue)
{
    const std::tuple<int, int, const char*> cases[] = {
        {0, 0, "Nothing waiting to be sent"},
        {1, 0, "1 crash report waiting"},
        {0, 2, "2 performance reports waiting"},
        {2, 5, "2 crash reports and 5 performance reports waiting"}};
    for (const auto& [crashes, metrics, text] : cases) {
        SCOPED_TRACE(text);
        page.reset();
        hub.reset();
        ASSERT_TRUE(QDir(identity.directory).removeRecursively());
        for (int i = 0; i < crashes; ++i)
            putPending(60 + i);
        for (int i = 0; i < metrics; ++i)
            putMetric(60 + i, reportOfWeight(1));
        makePage();
        EXPECT_EQ(section().waitingLine()->text(), QString::fromUtf8(text));
        EXPECT_TRUE(section().waitingLine()->isVisible());
        EXPECT_TRUE(section().previewButton()->isVisible());
        EXPECT_TRUE(section().previewButton()->isEnabled());
    }
}

TEST_F(GeneralPage, ThePolicyLeavesOnlyItsSentence)
{
    setPolicy(true);
    putPending(60);
    makePage();
    EXPECT_TRUE(section().policyLine()->isVisible());
    EXPECT_EQ(section().policyLine()->text(), "Turned off by your organization.");
    EXPECT_FALSE(section().consentToggle()->isVisible());
    EXPECT_FALSE(section().waitingLine()->isVisible());
    EXPECT_FALSE(section().previewButton()->isVisible());
    EXPECT_FALSE(section().devBuildNote()->isVisible());
    // The App section stays.
    EXPECT_TRUE(page->taskbarToggle()->isVisible());
}

TEST_F(GeneralPage, TheDevelopmentBuildNoteShowsOnlyWhileUploadsStayHere)
{
    identity.isDevBuild = true;
    makePage();
    EXPECT_TRUE(section().devBuildNote()->isVisible());
    EXPECT_EQ(section().devBuildNote()->text(), "This is a development build: reports stay on this computer.");
    // Between the switch and the waiting line.
    EXPECT_LT(section().consentToggle()->mapTo(page.get(), QPoint()).y(), section().devBuildNote()->mapTo(page.get(), QPoint()).y());
    EXPECT_LT(section().devBuildNote()->mapTo(page.get(), QPoint()).y(), section().waitingLine()->mapTo(page.get(), QPoint()).y());

    defaults->set(QStringLiteral("diagnostics.uploadDevBuilds"), true);
    makePage();
    EXPECT_FALSE(section().devBuildNote()->isVisible());

    defaults->remove(QStringLiteral("diagnostics.uploadDevBuilds"));
    identity.isDevBuild = false;
    makePage();
    EXPECT_FALSE(section().devBuildNote()->isVisible());
}

TEST_F(GeneralPage, TurningTheSwitchOnGrantsAndTheWaitingReportsGoUp)
{
    putPending(60);
    makePage();
    EXPECT_FALSE(section().consentToggle()->isChecked());
    EXPECT_EQ(section().waitingLine()->text(), "1 crash report waiting");
    QTest::mouseClick(section().consentToggle(), Qt::LeftButton);
    EXPECT_EQ(hub->consent(), DiagnosticsConsent::granted);
    EXPECT_TRUE(section().consentToggle()->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount("POST", "/v1/diagnostics") == 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return section().waitingLine()->text() == "Nothing waiting to be sent"; }, 20000));
}

TEST_F(GeneralPage, TurningTheSwitchOffDeclinesAndEmptiesTheQueue)
{
    const QString id = QStringLiteral("5f0c1d8e-9a7b-4c3d-8e2f-1a2b3c4d5e6f");
    grantedEarlier(id);
    serveDeletion(id);
    putPending(60);
    putMetric(60, reportOfWeight(2));
    makePage();
    EXPECT_TRUE(section().consentToggle()->isChecked());
    EXPECT_EQ(section().waitingLine()->text(), "1 crash report and 1 performance report waiting");
    QTest::mouseClick(section().consentToggle(), Qt::LeftButton);
    EXPECT_EQ(hub->consent(), DiagnosticsConsent::declined);
    EXPECT_FALSE(section().consentToggle()->isChecked());
    EXPECT_EQ(hub->pendingCount(), 0);
    EXPECT_EQ(hub->pendingMetricsCount(), 0);
    EXPECT_EQ(section().waitingLine()->text(), "Nothing waiting to be sent");
    ASSERT_TRUE(QTest::qWaitFor([&] { return deletions() == 1; }, 20000));
    EXPECT_EQ(requestCount("POST", "/v1/diagnostics"), 0);
}

// Each press takes a new snapshot into a new sheet; the sheet shows the hub's text unchanged.
TEST_F(GeneralPage, ShowWhatsSentTwiceGivesTwoFreshSheetsOfThePreview)
{
    putPending(60);
    makePage();
    section().previewButton()->click();
    QPointer<CrashReportPreview> first = section().preview();
    ASSERT_TRUE(first);
    const QUuid firstID = section().previewID();
    EXPECT_EQ(first->textView()->toPlainText(), hub->sendPreview());
    EXPECT_EQ(first->size(), QSize(560, 480));
    EXPECT_EQ(first->titleLabel()->text(), "What the next upload sends");
    EXPECT_EQ(first->subtitleText()->text(),
              "Exactly these bytes go to 127.0.0.1, one request for crash reports and one for performance reports. An "
              "empty list means nothing of that kind is waiting.");
    first->doneButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
    EXPECT_FALSE(section().preview());

    putMetric(30, reportOfWeight(1));
    section().previewButton()->click();
    CrashReportPreview* second = section().preview();
    ASSERT_TRUE(second);
    EXPECT_NE(section().previewID(), firstID);
    EXPECT_EQ(second->textView()->toPlainText(), hub->sendPreview());
    second->close();
}

TEST_F(GeneralPage, ALongPreviewScrollsAndSelectsButNeverEdits)
{
    for (int i = 0; i < 40; ++i)
        putPending(60 + i);
    makePage();
    section().previewButton()->click();
    CrashReportPreview* sheet = section().preview();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    nalto::ui::ReadOnlyTextView* text = sheet->textView();
    const QString shown = text->toPlainText();
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(sheet->size(), QSize(560, 480));

    text->setFocus();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(text->textCursor().selectedText().size(), shown.size());
    QTest::keyClicks(text, "typed");
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_EQ(text->toPlainText(), shown);

    // The same text again keeps the selection and the scroll position; another replaces it.
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum() / 2);
    const int scrolled = text->verticalScrollBar()->value();
    text->setText(shown);
    EXPECT_EQ(text->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(text->textCursor().hasSelection());
    text->setText(QStringLiteral("other"));
    EXPECT_EQ(text->toPlainText(), "other");
    sheet->close();
}

TEST_F(GeneralPage, TheTaskbarSwitchWritesTheDashboardStateAndFollowsIt)
{
    makePage();
    QCheckBox* toggle = page->taskbarToggle();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->accessibleName(), "Show Nalto in the taskbar");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(state->showInDock());
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("showInDock")));
    state->setShowInDock(false);
    EXPECT_FALSE(toggle->isChecked());
    // Switching off brings the app forward again once the current work is done.
    const int before = activations;
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_GT(activations, before);
}
