#include "nalto/capture/tap_watch.h"

#include "capture_fixture.h"

#include <gtest/gtest.h>

using capturetest::meetingApp;

namespace {

AudioProcess zoom(bool in)
{
    return {10, 100, "zoom", in, true};
}
AudioProcess slack(bool in)
{
    return {20, 200, "slack", in, true};
}

AppSwitchWatch watching(const char* name)
{
    return AppSwitchWatch{meetingApp(name), 0, std::nullopt, 0, {}};
}

// Polls until a target comes back; returns on which poll (0 when none within the limit).
int pollsUntilSwitch(AppSwitchWatch& w, const std::vector<AudioProcess>& processes, double audible, int limit = 40)
{
    for (int poll = 1; poll <= limit; ++poll)
        if (w.evaluate(processes, audible))
            return poll;
    return 0;
}

} // namespace

TEST(TapWatch, RebuildsASilentTapAfterFourSecondsAtMostEveryTen)
{
    TapWatch w{100, std::nullopt, 0};
    EXPECT_FALSE(w.shouldRebuild(103.9));
    EXPECT_TRUE(w.shouldRebuild(104.0));
    EXPECT_FALSE(w.shouldRebuild(106.0));
    EXPECT_TRUE(w.shouldRebuild(114.0));
    w.lastAudioAt = 114.5;
    EXPECT_FALSE(w.shouldRebuild(118.0)); // audio came back
}

TEST(AppSwitchWatch, FollowsTheCallOnTheEighthPollWhenTheOldAppLetGo)
{
    AppSwitchWatch w = watching("Zoom");
    const std::vector<AudioProcess> list = {zoom(false), slack(true)};
    for (int poll = 1; poll <= 7; ++poll)
        ASSERT_EQ(w.evaluate(list, 0), std::nullopt) << poll;
    const auto target = w.evaluate(list, 1.5);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, CaptureTarget::processes({20}, meetingApp("Slack")));
    EXPECT_EQ(w.app, meetingApp("Slack"));
    EXPECT_EQ(w.audibleAtSwitch, 1.5);
    EXPECT_EQ(w.neverHeard, std::set<QString>{"Zoom"}); // left after less than 2 s of sound

    // An app that was heard is left without that mark.
    AppSwitchWatch heard = watching("Zoom");
    EXPECT_EQ(pollsUntilSwitch(heard, list, 3.0), 8);
    EXPECT_TRUE(heard.neverHeard.empty());
}

TEST(AppSwitchWatch, BothHoldingTheMicrophoneNeedsFifteenPollsAndAnUnheardApp)
{
    const std::vector<AudioProcess> both = {zoom(true), slack(true)};
    AppSwitchWatch quiet = watching("Zoom");
    EXPECT_EQ(pollsUntilSwitch(quiet, both, 1.5), 15);

    AppSwitchWatch heard = watching("Zoom");
    for (int poll = 0; poll < 5; ++poll)
        heard.evaluate(both, 1.5);
    EXPECT_EQ(heard.seen, 5);
    EXPECT_EQ(heard.evaluate(both, 2.0), std::nullopt);
    EXPECT_EQ(heard.candidate, std::nullopt);
    EXPECT_EQ(pollsUntilSwitch(heard, both, 2.0), 0);
}

TEST(AppSwitchWatch, AnAppLeftUnheardIsNotChosenAgainWhileTheNewOneHoldsTheMicrophone)
{
    const std::vector<AudioProcess> both = {zoom(true), slack(true)};
    AppSwitchWatch w = watching("Zoom");
    ASSERT_EQ(pollsUntilSwitch(w, both, 0), 15);
    ASSERT_EQ(w.app.name, "Slack");
    EXPECT_EQ(pollsUntilSwitch(w, both, 0), 0); // no swinging back to Zoom
}

TEST(AppSwitchWatch, ACandidateMissingOnOnePollStartsAgain)
{
    AppSwitchWatch w = watching("Zoom");
    const std::vector<AudioProcess> moved = {zoom(false), slack(true)};
    for (int poll = 0; poll < 6; ++poll)
        w.evaluate(moved, 0);
    EXPECT_EQ(w.seen, 6);
    w.evaluate({zoom(false), slack(false)}, 0);
    EXPECT_EQ(w.candidate, std::nullopt);
    w.evaluate(moved, 0);
    EXPECT_EQ(w.seen, 1);
}

TEST(ProcessSetWatch, FollowsAChangedSetOnTheSecondPollAndIgnoresAnEmptyOne)
{
    ProcessSetWatch w{{41, 42}, std::nullopt, 0};
    EXPECT_EQ(w.evaluate({41, 42, 57}), std::nullopt);
    EXPECT_EQ(w.evaluate({41, 42, 57}), (std::vector<uint32_t>{41, 42, 57}));
    EXPECT_EQ(w.tapped, (std::set<uint32_t>{41, 42, 57}));

    EXPECT_EQ(w.evaluate({}), std::nullopt);
    EXPECT_EQ(w.evaluate({}), std::nullopt);
    EXPECT_EQ(w.evaluate({41}), std::nullopt);  // candidate
    EXPECT_EQ(w.evaluate({41, 42, 57}), std::nullopt); // flickered back: forgotten
    EXPECT_EQ(w.evaluate({41}), std::nullopt);  // counts from 1 again
    EXPECT_EQ(w.evaluate({41}), (std::vector<uint32_t>{41}));
}
