#include "nalto/meeting_dictionary/meeting_lines.h"

#include <gtest/gtest.h>

using GlossaryMatcher::Lines;

TEST(MeetingLines, PutsTheUsersLinesFirstAndEachNameOnce)
{
    const struct {
        const char* what;
        QStringList user;
        QStringList attendees;
        QStringList participants;
        Lines lines;
    } cases[] = {
        {"the user's entry beats the first-word hint",
         {"anna = ana"}, {"Anna Schmidt"}, {}, Lines({"anna = ana", "Anna Schmidt"}, 1)},
        {"addresses are cleaned, short first words give no hint",
         {}, {"dana.lee2@example.com", "Al Green", "  ", "x@y.z"}, {}, Lines({"Dana Lee", "Dana", "Al Green"}, 0)},
        {"a participant still holding a comma is dropped; status words go",
         {}, {}, {"Computer audio muted, Alice Smith, Host", "Smith, John, Jr", "Bob"},
         Lines({"Alice Smith", "Alice", "Bob"}, 0)},
        {"a person in both lists is listed once, spelled as invited",
         {}, {"Dana Lee"}, {"dana lee", "Omar"}, Lines({"Dana Lee", "Dana", "Omar"}, 0)},
        {"user lines that do not parse pass through, repeated terms go",
         {"a = b = c", "Katie", "KATIE = kady", "Omar = omer"}, {}, {"Omar"},
         Lines({"a = b = c", "Katie", "Omar = omer"}, 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlossaryMatcher::lines(c.user, c.attendees, c.participants), c.lines) << c.what;
}

TEST(MeetingLines, NamesFromTheMeetingLeaveOrdinaryWordsAlone)
{
    const Lines lines = GlossaryMatcher::lines({"Katie"}, {"Will Smith", "mark.lee@example.com"}, {"The Team"});
    EXPECT_EQ(GlossaryMatcher::repair(u"I will mark it, said the team", lines).text, "I will mark it, said the team");
    EXPECT_EQ(GlossaryMatcher::repair(u"ask Marc now", lines).text, "ask Mark now");
    EXPECT_EQ(GlossaryMatcher::repair(u"I met Kady and katie", lines).text, "I met Katie and Katie");
}
