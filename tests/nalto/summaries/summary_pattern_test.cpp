// The patterns that read model text: captures, and a match that gives up rather than hang.
#include "nalto/summaries/summary_pattern.h"

#include <gtest/gtest.h>

namespace {


TEST(SummaryPattern, MatchesFindsAndCaptures)
{
    const SummaryPattern pattern(u"\\[?(\\d{2,}:\\d{2})\\]?");
    const auto m = pattern.find(u"said at [12:05] and");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start, 8);
    EXPECT_EQ(m->end, 15);
    EXPECT_EQ((*m)[1], u"12:05");
    EXPECT_FALSE(pattern.whole(u"at 12:05"));
    EXPECT_EQ(pattern.findAll(u"01:00 02:00 3:00").size(), 2u);
    EXPECT_FALSE(SummaryPattern(u"(unclosed").isValid());
    EXPECT_FALSE(SummaryPattern(u"(unclosed").find(u"(unclosed"));
}

TEST(SummaryPattern, RunsOutOfTimeInsteadOfHanging)
{
    const SummaryPattern backtracking(u"(a+)+$");
    EXPECT_THROW(backtracking.find(QString(40, u'a') + u'b'), PatternTimedOut);
}

} // namespace
