#include "nalto/system/first_run.h"

#include "settings_file.h"
#include "test_env.h"

#include "platform/defaults/user_defaults.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using FirstRun::Step;
using Steps = std::set<Step>;
using platform::UserDefaults;

namespace {

class FirstRunTest : public ::testing::Test {
protected:
    void SetUp() override { defaults = std::make_unique<UserDefaults>(path); }

    // The file holds `lines` under [General] and nothing else.
    void writeFile(const QByteArray& lines)
    {
        defaults.reset();
        ASSERT_TRUE(testsupport::writeSettingsFile(path, lines));
        defaults = std::make_unique<UserDefaults>(path);
    }

    const QString path = testsupport::freshDir() + "/Nalto.conf";
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(FirstRunTest, ReadsTheFinishedStepsOrNoneAtAll)
{
    const struct {
        QByteArray stored; // empty: no key
        Steps steps;
    } cases[] = {
        {"setupFinishedSteps=4, 0, 0", {Step::welcome, Step::ready}},
        {"setupFinishedSteps=1, two", {}},
        {"", {}},
        {"setupFinishedSteps=@Invalid()", {}},
        {"setupFinishedSteps=", {}},
        {"setupFinishedSteps=3", {Step::diagnostics}},
        {"setupFinishedSteps=-1, 5, 2, 99999999999999999999", {Step::choices}},
        {"setupFinishedSteps=1, 2.0", {}},
        {"setupFinishedSteps=1, +2", {}},
        {"setupFinishedSteps=true", {}},
    };
    for (const auto& c : cases) {
        writeFile(c.stored);
        EXPECT_EQ(FirstRun::finishedSteps(*defaults), c.steps) << c.stored.toStdString();
    }
}

TEST_F(FirstRunTest, SavesTheStepsAscendingOnce)
{
    writeFile("setupFinishedSteps=4, 0, 0");
    FirstRun::saveFinishedSteps(*defaults, FirstRun::finishedSteps(*defaults));
    defaults->sync();
    EXPECT_TRUE(testsupport::fileBytes(path).contains("\nsetupFinishedSteps=0, 4\n"));

    FirstRun::saveFinishedSteps(*defaults, {Step::diagnostics});
    defaults->sync();
    defaults = std::make_unique<UserDefaults>(path);
    EXPECT_EQ(FirstRun::finishedSteps(*defaults), Steps{Step::diagnostics});
}

TEST(FirstRun, TheStepToShowIsTheFirstUnfinished)
{
    const struct {
        Steps finished;
        bool signedIn;
        Step shown;
    } cases[] = {
        {{}, false, Step::welcome},
        {{}, true, Step::welcome},
        {{Step::welcome}, false, Step::signIn},
        {{Step::welcome}, true, Step::choices},
        {{Step::welcome, Step::signIn, Step::diagnostics}, false, Step::choices},
        {{Step::welcome, Step::choices, Step::diagnostics, Step::ready}, true, Step::welcome},
        {{Step::welcome, Step::signIn, Step::choices, Step::diagnostics, Step::ready}, false, Step::welcome},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstRun::firstUnfinishedStep(c.finished, c.signedIn), c.shown)
            << c.finished.size() << " finished, signed in " << c.signedIn;
}

TEST_F(FirstRunTest, FinishingAStepRecordsItAndMovesOn)
{
    SetupState setup(*defaults);
    QSignalSpy changes(&setup, &SetupState::stepChanged);
    EXPECT_EQ(setup.step(), Step::welcome);

    setup.finishStep();
    EXPECT_EQ(setup.step(), Step::signIn);
    EXPECT_EQ(FirstRun::finishedSteps(*defaults), Steps{Step::welcome});
    EXPECT_EQ(changes.count(), 1);

    // At ready the step is recorded and stays; nothing changes for observers.
    setup.setStep(Step::ready);
    changes.clear();
    setup.finishStep();
    EXPECT_EQ(setup.step(), Step::ready);
    EXPECT_EQ(FirstRun::finishedSteps(*defaults), (Steps{Step::welcome, Step::ready}));
    EXPECT_EQ(changes.count(), 0);
    setup.setStep(Step::ready);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(FirstRunTest, GoingBackStopsAtWelcomeAndKeepsWhatIsFinished)
{
    FirstRun::saveFinishedSteps(*defaults, {Step::welcome, Step::signIn});
    SetupState setup(*defaults);
    QSignalSpy changes(&setup, &SetupState::stepChanged);

    setup.stepBack();
    EXPECT_EQ(setup.step(), Step::welcome);
    EXPECT_EQ(changes.count(), 0);

    setup.setStep(Step::choices);
    setup.stepBack();
    EXPECT_EQ(setup.step(), Step::signIn);
    setup.stepBack();
    EXPECT_EQ(setup.step(), Step::welcome);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(FirstRun::finishedSteps(*defaults), (Steps{Step::welcome, Step::signIn}));
}

} // namespace
