// The On screen card as the desktop draws it, under Xvfb with the real coordinator: current with its
// facts, times, thumbnails and a warning line, outdated under its notice, failed, and editing with a
// refused save, in the light and the dark scheme, each fitting (the pictures saved in
// <build>/screenshots/onscreen); and its buttons and fact rows read back over the accessibility bus.

#include "nalto/ui/meeting/onscreen/on_screen_thumbnail.h"

#include "atspi_readback.h"
#include "on_screen_card_fixture.h"
#include "view_shots.h"

#include <QLayout>
#include <QPlainTextEdit>

namespace {

using namespace onscreencardtest;
using StatusKind = MeetingPasses::PassStatus::Kind;

const QString facts = QStringLiteral(
    "- [00:12] The Atlas roadmap moves phase 2 to Dana, with the launch in the second week of April.\n"
    "- [01:05] The budget slide lists 120k for the pilot and 40k for hiring two contractors.\n"
    "- ⚠ The slide says the pilot starts in May, while the call agreed on June.\n"
    "- [07:30] Next steps: **Dana** writes the plan, *Ana* checks the figures.");

class OnScreenCardShots : public OnDisplayOver<OnScreenCardFixture> {
protected:
    // A meeting with two pictures, one with a thumbnail, and the facts read from them.
    std::shared_ptr<MeetingSession> readMeeting()
    {
        auto meeting = spokenMeeting();
        attach(meeting, 12, QStringLiteral("roadmap.png"), slide({QStringLiteral("Atlas roadmap")}));
        attach(meeting, 65, QStringLiteral("budget.png"));
        storeFacts(meeting, facts);
        return meeting;
    }

    // Shows the card at a page column's width and waits for its thumbnails.
    void showAt(const std::shared_ptr<MeetingSession>& meeting)
    {
        card->setMeeting(meeting);
        fitHeight();
        showAndWait(*card);
        for (auto* thumbnail : card->findChildren<nalto::ui::OnScreenThumbnail*>())
            if (thumbnail->isVisibleTo(card.get()))
                EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnail->isLoaded(); }, 10000));
        settleLayout();
    }

    // As tall as its content at a page column's width, as the page's column holds it.
    void fitHeight()
    {
        settleLayout();
        card->resize(760, card->layout()->hasHeightForWidth() ? card->layout()->heightForWidth(760)
                                                              : card->sizeHint().height());
        settleLayout();
    }

    void check(const QString& name, const QStringList& controls)
    {
        fitHeight();
        const QStringList problems = layoutProblems(*card, controls);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + ": " + problems.join("; "));
        saveScreenshot(*card, name);
    }
};

TEST_F(OnScreenCardShots, CurrentStaleFailedAndEditingFitInBothSchemes)
{
    const QStringList header{"Copy what the reader wrote for each file (dev builds only)", "Copy On screen as Markdown",
                             "Edit On screen"};
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        SCOPED_TRACE(qPrintable(schemeName(scheme)));
        const SchemePalette palette(scheme);
        const QString suffix = schemeName(scheme);

        start();
        auto meeting = readMeeting();
        showAt(meeting);
        ASSERT_EQ(card->status().kind, StatusKind::current);
        check("on-screen-current-" + suffix, header + QStringList{"Read Again…"});

        attach(meeting, 300, QStringLiteral("later.png"));
        settleLayout();
        ASSERT_EQ(card->status().kind, StatusKind::outdated);
        check("on-screen-stale-" + suffix, header + QStringList{"Read Again"});

        card->startEditing();
        QString many;
        for (int i = 0; i < 41; ++i)
            many += QStringLiteral("- [00:%1] Fact %2 about the Atlas roadmap.\n").arg(i % 50, 2, 10, QLatin1Char('0')).arg(i);
        card->editor()->setPlainText(many);
        card->save();
        ASSERT_TRUE(card->isEditing());
        settleLayout();
        check("on-screen-editing-" + suffix, {"Save", "Cancel"});
        card->cancelEditing();

        start();
        auto failed = spokenMeeting();
        attach(failed, 12, QStringLiteral("roadmap.png"));
        failed->setOnScreenError(QStringLiteral("The summary model stopped while reading the files: it ran out of memory."));
        save();
        showAt(failed);
        ASSERT_EQ(card->status().kind, StatusKind::failed);
        check("on-screen-failed-" + suffix, {"Retry"});
    }
}

TEST_F(OnScreenCardShots, ItsButtonsAndFactRowsReadBackOverTheBus)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    start();
    showAt(readMeeting());
    const auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    const QStringList buttons = testsupport::busNames(*tree, QStringLiteral("push button"));
    for (const QString& name : {"Copy what the reader wrote for each file (dev builds only)", "Copy On screen as Markdown",
                                "Edit On screen", "Read Again…", "00:12", "01:05"})
        EXPECT_TRUE(buttons.contains(name)) << qPrintable(name) << " among " << qPrintable(buttons.join(", "));
    const QStringList labels = testsupport::busNames(*tree, QStringLiteral("label"));
    for (const QString& fact : {"The Atlas roadmap moves phase 2 to Dana, with the launch in the second week of April.",
                                "The slide says the pilot starts in May, while the call agreed on June.",
                                "Next steps: Dana writes the plan, Ana checks the figures."})
        EXPECT_TRUE(labels.contains(fact)) << qPrintable(fact) << " among " << qPrintable(labels.join(" | "));
}

} // namespace
