// The debouncing of automatic recording: one poll per row of the rule, then the runs of polls that
// start and stop a recording.
#include "nalto/model/auto_record_policy.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Readable values in test failures; beside the type, where the test framework looks for it.
inline void PrintTo(const AutoRecordPolicy& p, std::ostream* out)
{
    *out << "(" << p.startAfterPolls << ", " << p.stopAfterPolls << ", " << p.positivePolls << ", "
         << p.negativePolls << ", " << p.autoRecording << ")";
}

namespace {

using Decision = AutoRecordPolicy::Decision;


TEST(AutoRecordPolicy, OnePollPerRowOfTheRule)
{
    struct Case {
        const char* name;
        AutoRecordPolicy before;
        bool holder;
        bool recording;
        AutoRecordPolicy after;
        Decision decision;
    };
    const std::vector<Case> cases{
        {"app and an automatic recording: both runs end", {3, 8, 2, 5, true}, true, true, {3, 8, 0, 0, true},
         Decision::none},
        {"app and a manual recording: the stop run is kept", {3, 8, 2, 5, false}, true, true, {3, 8, 0, 5, false},
         Decision::none},
        {"app, no recording, below the threshold", {3, 8, 1, 4, true}, true, false, {3, 8, 2, 0, false},
         Decision::none},
        {"app, no recording, at the threshold", {3, 8, 2, 0, false}, true, false, {3, 8, 0, 0, true},
         Decision::start},
        {"neither", {3, 8, 2, 6, true}, false, false, {3, 8, 0, 0, false}, Decision::none},
        {"no app, automatic recording, below the threshold", {3, 8, 1, 6, true}, false, true, {3, 8, 0, 7, true},
         Decision::none},
        {"no app, automatic recording, at the threshold", {3, 8, 1, 7, true}, false, true, {3, 8, 0, 0, false},
         Decision::stop},
        {"no app, manual recording", {3, 8, 2, 3, false}, false, true, {3, 8, 0, 3, false}, Decision::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoRecordPolicy policy = c.before;
        EXPECT_EQ(policy.observe(c.holder, c.recording), c.decision);
        EXPECT_EQ(policy, c.after);
    }
}

// Feeds polls until one decides something; returns its 1-based number, or 0 when none did.
int pollsUntilDecision(AutoRecordPolicy& policy, bool holder, bool recording, int limit, Decision expected)
{
    for (int poll = 1; poll <= limit; ++poll) {
        const Decision decision = policy.observe(holder, recording);
        if (decision != Decision::none)
            return decision == expected ? poll : -poll;
    }
    return 0;
}

TEST(AutoRecordPolicy, TwoPollsAGapAndBackCountFromOne)
{
    AutoRecordPolicy policy;
    EXPECT_EQ(policy.observe(true, false), Decision::none);
    EXPECT_EQ(policy.observe(true, false), Decision::none);
    EXPECT_EQ(policy.observe(false, false), Decision::none);
    EXPECT_EQ(policy.positivePolls, 0);
    EXPECT_EQ(pollsUntilDecision(policy, true, false, 5, Decision::start), 3);
    EXPECT_TRUE(policy.autoRecording);
}

TEST(AutoRecordPolicy, AnAutomaticRecordingSurvivesSevenPollsWithoutTheAppAndTheEighthStopsIt)
{
    AutoRecordPolicy policy;
    ASSERT_EQ(pollsUntilDecision(policy, true, false, 3, Decision::start), 3);
    // The app comes back after a few polls without it: the stop run starts again.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(policy.observe(false, true), Decision::none);
    EXPECT_EQ(policy.observe(true, true), Decision::none);
    EXPECT_EQ(pollsUntilDecision(policy, false, true, 10, Decision::stop), 8);
    EXPECT_EQ(policy, (AutoRecordPolicy{3, 8, 0, 0, false}));
}

TEST(AutoRecordPolicy, AManualRecordingIsNeverStopped)
{
    AutoRecordPolicy policy; // as a manual start leaves it
    EXPECT_EQ(policy.observe(true, true), Decision::none);
    EXPECT_EQ(pollsUntilDecision(policy, false, true, 50, Decision::stop), 0);
    EXPECT_FALSE(policy.autoRecording);
}

} // namespace
