// The Summary card as the desktop draws it, under Xvfb, over a real store file and the coordinator's
// summary state: each status (none, failed, waiting, writing, current, out of date, held on battery)
// and the editor, in the light and the dark scheme, each passing the layout check (the pictures saved
// in <build>/screenshots/summaries), also on the meeting page with a find's highlights; and the card's buttons and rows read back over the accessibility
// bus.

#include "../../../sessions/orchestrator/orchestrator_fixture.h"
#include "atspi_readback.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/dialogs.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/system/app_settings.h"
#include "nalto/ui/meeting/summary/summary_card.h"
#include "view_shots.h"

#include "../../state/manual_state_clock.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include "../meeting_parts.h"

namespace {

using namespace orchestratortest;
using nalto::ui::SummaryCard;
using StatusKind = MeetingPasses::PassStatus::Kind;

class NoDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText&, std::function<void(bool)> answer) override { answer(false); }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
};

class SummaryCardShots : public OrchestratorFixture {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        OrchestratorFixture::SetUp();
    }
    void TearDown() override
    {
        window.reset();
        dashboard.reset();
        OrchestratorFixture::TearDown();
    }

    // The card alone in a window of the detail column's width, made in the scheme's palette.
    SummaryCard& show(Coordinator& c)
    {
        window.reset();
        dashboard = std::make_unique<nalto::ui::DashboardState>(nalto::ui::DashboardState::Environment{
            *defaults, clock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt});
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(24, 24, 24, 24);
        card = new SummaryCard({c, c.recording(), c.work().passes(), c.edits(), *dashboard, *store, *defaults, &dialogs}, window.get());
        layout->addWidget(card);
        layout->addStretch(1);
        window->resize(700, 560);
        showAndWait(*window);
        return *card;
    }

    void check(const QString& name, const QStringList& controls)
    {
        settleLayout();
        const QStringList problems = layoutProblems(*window, controls);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + ": " + problems.join("; "));
        saveScreenshot(*window, QStringLiteral("summary-card-") + name);
    }

    ManualStateClock clock{QDateTime(QDate(2026, 3, 26), QTime(10, 0), Qt::UTC)};
    NoDialogs dialogs;
    std::unique_ptr<nalto::ui::DashboardState> dashboard;
    std::unique_ptr<QWidget> window;
    SummaryCard* card = nullptr;
};

TEST_F(SummaryCardShots, EachStatusFitsInBothSchemes)
{
    script->second = QStringLiteral("## Overview\n@ME and @S1 agreed on **pricing** for the Northwind renewal, "
                                    "with the discount tied to a two-year term.\n## Decisions\n- Keep the list price.\n"
                                    "- Offer the `two-year` discount only.\n## Risks\n- None");
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        SCOPED_TRACE(qPrintable(schemeName(scheme)));
        const SchemePalette palette(scheme);
        const QString suffix = QStringLiteral("-") + schemeName(scheme);
        auto& c = make();
        power->onBattery = false;
        SummaryCard& shown = show(c);

        auto empty = spokenMeeting();
        save();
        shown.setMeeting(empty);
        check(QStringLiteral("none") + suffix, {"Summarize"});

        auto failed = spokenMeeting();
        failed->setSummaryError(QStringLiteral("The meeting is too long for the summary model to read at once."));
        save();
        shown.setMeeting(failed);
        check(QStringLiteral("failed") + suffix, {"Retry"});

        auto waiting = spokenMeeting();
        save();
        c.work().passes().enqueueSummary(waiting, false);
        shown.setMeeting(waiting);
        ASSERT_EQ(shown.status().kind, StatusKind::queued);
        check(QStringLiteral("queued") + suffix, {});

        auto meeting = spokenMeeting();
        Hold hold;
        script->hold = &hold;
        QObject context;
        bool done = false;
        QCoro::connect(c.work().passes().summarizeSession(meeting), &context, [&] { done = true; });
        ASSERT_TRUE(serveUntil([&] { return hold.arrived.load(); }));
        shown.setMeeting(meeting);
        check(QStringLiteral("writing") + suffix, {});
        hold.release.set_value();
        ASSERT_TRUE(serveUntil([&] { return done; }));
        script->hold = nullptr;
        ASSERT_EQ(shown.status().kind, StatusKind::current);
        check(QStringLiteral("current") + suffix, {"Copy the summary as Markdown", "Edit the summary"});

        c.edits().correctTranscript(turnAt(*meeting, 5), QStringLiteral("The price is fixed."));
        ASSERT_EQ(shown.status().kind, StatusKind::outdated);
        check(QStringLiteral("stale") + suffix, {"Regenerate", "Copy the summary as Markdown"});

        power->onBattery = true;
        c.work().passes().enqueueSummary(meeting, false);
        ASSERT_TRUE(c.work().passes().isSummaryHeldOnBattery(meeting));
        shown.refresh();
        check(QStringLiteral("battery") + suffix, {"Write Now", "Edit the summary"});

        QTest::mouseClick(card->findChild<QAbstractButton*>(QStringLiteral("summaryEdit")), Qt::LeftButton);
        ASSERT_TRUE(shown.isEditing());
        check(QStringLiteral("editor") + suffix, {"Save", "Cancel", "Summary"});
        window.reset();
    }
}

TEST_F(SummaryCardShots, OnTheMeetingPageTheCardShowsTheFindsHighlights)
{
    script->second = QStringLiteral("## Overview\nThe price is agreed, and the price list goes out on Friday.\n"
                                    "## Action items\n- @ME sends the price list.");
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        SCOPED_TRACE(qPrintable(schemeName(scheme)));
        const SchemePalette palette(scheme);
        auto& c = make();
        auto meeting = spokenMeeting();
        summarize(meeting);
        dashboard = std::make_unique<nalto::ui::DashboardState>(nalto::ui::DashboardState::Environment{
            *defaults, clock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt});
        nalto::ui::MeetingPage page({*dashboard, *store, *defaults, [this] { return AppSettings::userName(*defaults); },
                                         testsupport::meetingParts(c), {}, &dialogs});
        page.resize(820, 620);
        showAndWait(page);
        page.setMeeting(meeting);
        dashboard->list().setSettledSearchQuery(QStringLiteral("price"));
        page.stepMatch(+1);
        settleLayout();
        ASSERT_NE(page.summaryCard(), nullptr);
        ASSERT_TRUE(page.summaryCard()->isVisible());
        const QStringList problems = layoutProblems(page, {"Copy the summary as Markdown", "Edit the summary"});
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join("; "));
        saveScreenshot(page, QStringLiteral("summary-card-on-page-find-") + schemeName(scheme));
    }
}

TEST_F(SummaryCardShots, TheButtonsAndRowsReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    script->second = QStringLiteral("## Overview\nPricing was agreed.\n- Send the road map.");
    auto& c = make();
    auto meeting = spokenMeeting();
    summarize(meeting);
    c.edits().correctTranscript(turnAt(*meeting, 5), QStringLiteral("The price is fixed."));
    SummaryCard& shown = show(c);
    shown.setMeeting(meeting);
    settleLayout();
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
    for (const QString& button : {"Copy the summary as Markdown", "Edit the summary", "Regenerate"})
        EXPECT_TRUE(buttons.contains(button)) << qPrintable(button) << " among " << qPrintable(buttons.join(", "));
    const QStringList labels = testsupport::busNames(*tree, QStringLiteral("label"));
    for (const QString& label : {"Summary", "Pricing was agreed.", "Send the road map.",
                                 "The transcript or its speakers changed since this summary was written."})
        EXPECT_TRUE(labels.contains(label)) << qPrintable(label) << " among " << qPrintable(labels.join(", "));
}

} // namespace
