// Regular expressions over Qt strings: positions in UTF-16 units, null groups, replacement with
// groups, broken patterns, and a bounded match that gives up instead of hanging.
#include "platform/text/text_pattern.h"

#include <gtest/gtest.h>

namespace {

using platform::text::TextPattern;

TEST(TextPattern, FindsWithPositionsAndGroups)
{
    const TextPattern pattern(u"(\\d+)(x)?");
    const QString text = u"\U0001F600 a 42 b 7x"_qs;
    const auto all = pattern.findAll(text);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].start, 5); // the emoji is two UTF-16 units
    EXPECT_EQ(all[0].end, 7);
    EXPECT_EQ(all[0][1], u"42");
    EXPECT_TRUE(all[0][2].isNull());
    EXPECT_EQ(all[1][2], u"x");

    const auto second = pattern.find(text, 7);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->groups[0], u"7x");
    EXPECT_FALSE(pattern.find(text, text.size() + 1));
    EXPECT_FALSE(pattern.whole(u"42 "));
    EXPECT_TRUE(pattern.whole(u"42"));
    EXPECT_TRUE(TextPattern(u"NALTO", TextPattern::ignoringCase).contains(u"the nalto app"));
}

TEST(TextPattern, ReplacesWithGroups)
{
    const TextPattern link(u"\\[([^\\]]*)\\]\\([^)]*\\)");
    EXPECT_EQ(link.replaced(u"see [the doc](http://x) and [b](y)", u"$1"), u"see the doc and b");
    EXPECT_EQ(link.replaced(u"nothing here", u"$1"), u"nothing here");
}

TEST(TextPattern, ABrokenPatternNeverMatches)
{
    const TextPattern broken(u"(unclosed");
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(broken.find(u"(unclosed"));
    EXPECT_TRUE(broken.findAll(u"(unclosed").empty());
    EXPECT_EQ(broken.replaced(u"(unclosed", u"x"), u"(unclosed");
}

TEST(TextPattern, ABoundedMatchGivesUpAndSaysSo)
{
    const QString hard = QString(40, u'a') + u'b';
    const TextPattern bounded(u"(a+)+$", TextPattern::caseSensitive, 50);
    bool timedOut = false;
    EXPECT_FALSE(bounded.find(hard, 0, &timedOut));
    EXPECT_TRUE(timedOut);
    EXPECT_TRUE(bounded.findAll(hard, &timedOut).empty());
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(bounded.replaced(hard, u"", &timedOut), hard);
    EXPECT_TRUE(timedOut);

    // The same pattern on an easy text finishes and clears the flag.
    const auto easy = bounded.find(u"aaa", 0, &timedOut);
    EXPECT_TRUE(easy);
    EXPECT_FALSE(timedOut);
}

} // namespace
