// The setup's choices, diagnostics and ready steps as the desktop draws them, under Xvfb in the light
// and the dark scheme, over the objects of setup_steps_fixture.h: the choices with four and with five
// rows, with and without the accessibility row; the diagnostics step with its two answers; the ready
// card. The window stays 560 × 600, every text fits, each step stays inside the step area, and the
// pictures are saved for review in <build>/screenshots/settings. Over the accessibility bus each switch
// reads by its title and both answers by their names, neither as the default button.

#include "setup_steps_fixture.h"

#include "atspi_readback.h"
#include "view_shots.h"

#include <QStackedWidget>

using namespace setupsteps;

namespace {

class LaterShots : public LaterSteps {
protected:
    void SetUp() override
    {
        testsupport::publishOwnTree();
        NALTO_NEED_SERVICE(testsupport::display());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        LaterSteps::SetUp();
    }

    void showAt(const QByteArray& settings, std::uint64_t bytes, Step step)
    {
        prepare(settings, bytes);
        std::set<Step> done;
        for (int i = 0; i < int(step); ++i)
            done.insert(Step(i));
        FirstRun::saveFinishedSteps(*defaults, done);
        open();
        showAndWait(*view);
        settleLayout();
        ASSERT_EQ(view->shownStep(), step);
    }

    void check(const QString& name, const QStringList& named)
    {
        EXPECT_EQ(view->size(), QSize(SetupView::windowWidth, SetupView::windowHeight)) << qPrintable(name);
        auto* step = view->stepView()->findChild<nalto::ui::StepLayout*>();
        ASSERT_TRUE(step) << qPrintable(name);
        const QRect area(view->stepArea()->mapTo(view.get(), QPoint()), view->stepArea()->size());
        const QRect stepRect(step->mapTo(view.get(), QPoint()), step->size());
        EXPECT_TRUE(area.contains(stepRect)) << qPrintable(name);
        const QStringList problems = layoutProblems(*view, named);
        EXPECT_TRUE(problems.isEmpty()) << qPrintable(name + ": " + problems.join("; "));
        saveScreenshot(*view, name);
    }
};

const QStringList fourSwitches{"Transcribe calls automatically", "Name speakers", "Use calendar titles",
                               "Show Nalto in the taskbar"};

} // namespace

TEST_F(LaterShots, TheThreeStepsFitInBothSchemes)
{
    for (const Scheme scheme : {Scheme::light, Scheme::dark}) {
        const SchemePalette palette(scheme);
        SCOPED_TRACE(schemeName(scheme).toStdString());
        const QString suffix = "-" + schemeName(scheme);

        trusted = true;
        showAt("speakerNames=true\nsummariesEnabled=false", enoughMemory - 1, Step::choices);
        EXPECT_EQ(choices()->switches().size(), 4);
        check("setup-choices-four" + suffix, fourSwitches + QStringList{"Back", "Continue"});

        showAt("speakerNames=true\nsummariesEnabled=true", enoughMemory, Step::choices);
        EXPECT_EQ(choices()->switches().size(), 5);
        EXPECT_TRUE(shown(choices()->modelPicker()));
        EXPECT_FALSE(choices()->modelNote()->text().isEmpty());
        check("setup-choices-five" + suffix, fourSwitches + QStringList{"Summarize meetings", "Model", "Continue"});

        trusted = false;
        showAt("speakerNames=true\nsummariesEnabled=true", enoughMemory, Step::choices);
        ASSERT_TRUE(until([&] { return shown(choices()->accessibilityRow()); }));
        settleLayout();
        check("setup-choices-accessibility" + suffix, {"Allow Accessibility…", "Why?", "Name speakers"});

        showAt({}, enoughMemory, Step::diagnostics);
        check("setup-diagnostics" + suffix, {"Back", "Don't Send", "Send Diagnostics", "What's sent, exactly"});
        press(answers()->declineButton());
        press(view->backButton());
        settleLayout();
        ASSERT_TRUE(DiagnosticsAnswers::isMarked(answers()->declineButton()));
        check("setup-diagnostics-declined" + suffix, {"Don't Send", "Send Diagnostics"});

        showAt({}, enoughMemory, Step::ready);
        check("setup-ready" + suffix, {"Back", "Done"});
    }
}

TEST_F(LaterShots, TheBusReadsEachSwitchByTitleAndBothAnswersByNameNeitherAsDefault)
{
    NALTO_NEED_SERVICE(testsupport::atspi());
    showAt({}, enoughMemory, Step::choices);
    auto tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree) << "this process's widgets did not reach the accessibility bus";
    QStringList boxes, seen;
    for (const auto& element : *tree) {
        seen << element.role + ": " + element.name;
        if (element.role == "check box")
            boxes << element.name;
    }
    const QStringList expected = fourSwitches.mid(0, 3) + QStringList{"Summarize meetings", "Show Nalto in the taskbar"};
    EXPECT_EQ(boxes, expected)
        << qPrintable(seen.join(" | "));

    press(view->continueButton());
    settleLayout();
    ASSERT_EQ(view->shownStep(), Step::diagnostics);
    tree = testsupport::ownBusTree();
    ASSERT_TRUE(tree);
    QStringList answersRead;
    seen.clear();
    for (const auto& element : *tree) {
        seen << element.role + ": " + element.name + " [" + element.states.join(",") + "]";
        if (element.role == "push button" && (element.name == "Don't Send" || element.name == "Send Diagnostics")) {
            answersRead << element.name;
            EXPECT_FALSE(element.states.contains("default")) << qPrintable(element.name);
        }
    }
    EXPECT_EQ(answersRead, (QStringList{"Don't Send", "Send Diagnostics"})) << qPrintable(seen.join(" | "));
}
