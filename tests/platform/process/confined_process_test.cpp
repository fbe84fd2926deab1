#include "platform/process/confined_process.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using platform::ConfinedResult;
using platform::ConfinedRun;
using platform::runConfined;

TEST(ConfinedProcess, HandsInTheInputAsAPrivateFileAndKeepsTheOutput)
{
    ConfinedRun run;
    run.program = "/usr/bin/stat";
    run.arguments = {"-c", "%a %s", "{input}"};
    run.input = "hello";
    const ConfinedResult result = runConfined(run);
    ASSERT_EQ(result.outcome, ConfinedResult::Outcome::Finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.trimmed(), "600 5");
}

TEST(ConfinedProcess, KillsAHelperThatRunsPastItsTime)
{
    ConfinedRun run;
    run.program = "/bin/sleep";
    run.arguments = {"30"};
    run.timeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    const ConfinedResult result = runConfined(run);
    EXPECT_EQ(result.outcome, ConfinedResult::Outcome::TimedOut);
    EXPECT_LT(clock.elapsed(), 10'000);
}

TEST(ConfinedProcess, StopsAtTheOutputCap)
{
    ConfinedRun run;
    run.program = "/usr/bin/yes";
    run.outputLimit = 100'000;
    EXPECT_EQ(runConfined(run).outcome, ConfinedResult::Outcome::OutputTooLarge);
}
