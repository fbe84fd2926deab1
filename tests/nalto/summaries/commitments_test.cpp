// The commitment check of a first reply against its transcript, and the rebuild of a summary's
// action items from the checked list.
#include "nalto/summaries/commitments.h"

#include <gtest/gtest.h>

namespace {

using Item = Commitments::Item;

// Header lines and stray text pass over; the same promise stands in two turns.
const QString transcript = QStringLiteral(
    "Who the tokens are\n"
    "[00:05] @S1: I will send the pricing list to everyone by Friday\n"
    "[01:10] @ME: Great, and I'll book the room for the workshop\n"
    "\n"
    "[02:00] @S2: Right. I will send the pricing list to everyone by Friday, promised\n"
    "[03:30] @S12: Crème brûlée is on me next time, I'll bring the contract draft\n"
    "[75:00] @S1: We will review the Q3 numbers together on Monday morning\n");

QString lines(std::initializer_list<const char*> parts)
{
    QStringList out;
    for (const char* p : parts)
        out << QString::fromUtf8(p);
    return out.join(u'\n');
}

TEST(CommitmentWords, FoldCaseAndDiacriticsAndCutAtEverythingElse)
{
    EXPECT_EQ(Commitments::words(u"I'll SEND the Café-list, Zoë!"), (QStringList{"i", "ll", "send", "the", "cafe", "list", "zoe"}));
    EXPECT_EQ(Commitments::words(u"  “Łódź” 42x "), (QStringList{"łodz", "42x"}));
    EXPECT_TRUE(Commitments::words(u" -- \"' ").isEmpty());
}

TEST(CommitmentWords, SecondsReadExactlyTwoWholeNumbers)
{
    const struct {
        const char* time;
        double seconds;
    } cases[] = {{"02:05", 125}, {"75:00", 4500}, {"1:2:3", 0}, {"ab:05", 0}, {"12", 0}, {"", 0}, {"03:x:04", 184}};
    for (const auto& c : cases)
        EXPECT_EQ(Commitments::seconds(QString::fromUtf8(c.time)), c.seconds) << c.time;
}

TEST(CommitmentWords, DistanceIsToTheNearestRunOfTheTurn)
{
    const QStringList turn{"we", "will", "send", "the", "list", "today"};
    EXPECT_EQ(Commitments::wordDistance({"send", "the", "list"}, turn), 0);
    EXPECT_EQ(Commitments::wordDistance({"send", "a", "list"}, turn), 1);
    EXPECT_EQ(Commitments::wordDistance({"send", "list"}, turn), 1);
    EXPECT_EQ(Commitments::wordDistance({"send", "the", "big", "list"}, turn), 1);
    EXPECT_EQ(Commitments::wordDistance({"a", "b", "c"}, {}), 3);
    EXPECT_TRUE(Commitments::containsRun(turn, {"the", "list"}));
    EXPECT_FALSE(Commitments::containsRun(turn, {"list", "the"}));
    EXPECT_FALSE(Commitments::containsRun(turn, {}));
}

TEST(CommitmentCheck, QuotesNeedFourWordsAndAllowThreeMistakesInTen)
{
    const struct {
        const char* quote;
        bool found;
    } cases[] = {
        {"book the room", false},                        // three words, exact
        {"book the room for", true},                     // four, exact
        {"book the hall for", true},                     // four, one wrong
        {"book room for the", true},                     // four, one missing
        {"book room for", false},                        // three left after one missing
        {"book a hall for", false},                      // four, two wrong
        {"book the room for workshop", true},            // five, one missing
        {"review the Q3 numbers together on Monday", true},
        {"review our Q4 figures together on Monday", false}, // seven, three wrong
    };
    const auto turns = Commitments::turns(transcript);
    ASSERT_EQ(turns.size(), 5u);
    for (const auto& c : cases)
        EXPECT_EQ(Commitments::bestTurn(QString::fromUtf8(c.quote), std::nullopt, turns).has_value(), c.found) << c.quote;
}

TEST(CommitmentCheck, TheReplysTimeOnlyChoosesBetweenEqualTurns)
{
    const struct {
        const char* line;
        const char* time;
    } cases[] = {
        {"- @S1 | send the list | \"I will send the pricing list to everyone\" | [02:01]", "02:00"},
        {"- @S1 | send the list | \"I will send the pricing list to everyone\" | [00:07]", "00:05"},
        {"- @S1 | send the list | \"I will send the pricing list to everyone\" | [01:02]", "00:05"},
        {"- @S1 | send the list | \"I will send the pricing list to everyone\"", "00:05"},
        {"- @S1 | send the list | \"pricing list to everyone by Friday, promised\" | [00:05]", "02:00"},
        {"- @S1 | review | \"review the Q3 numbers together on Monday\" | [00:10]", "75:00"},
        {"- @S1 | review | \"review the Q3 numbers together on Monday\" | [xx:10]", "75:00"},
    };
    for (const auto& c : cases) {
        const auto items = Commitments::check(QString::fromUtf8(c.line), transcript);
        ASSERT_EQ(items.size(), 1u) << c.line;
        EXPECT_EQ(items[0].time, QString::fromUtf8(c.time)) << c.line;
    }
}

TEST(CommitmentCheck, OwnersAreWholeTokensOrUnknown)
{
    const struct {
        const char* owner;
        const char* kept;
    } cases[] = {{"@S12", "@S12"}, {"@ME", "@ME"}, {"@?", "@?"}, {"Ana", "@?"}, {"S2", "@?"}, {"@S2:", "@?"},
                 {"@S2x", "@?"}, {"", "@?"}};
    for (const auto& c : cases) {
        const QString line = QStringLiteral("- %1 | bring the draft | \"I'll bring the contract draft\" | [03:30]")
                                 .arg(QString::fromUtf8(c.owner));
        const auto items = Commitments::check(line, transcript);
        ASSERT_EQ(items.size(), 1u) << c.owner;
        EXPECT_EQ(items[0].owner, QString::fromUtf8(c.kept)) << c.owner;
    }
}

TEST(CommitmentCheck, ReadsTheFormsTheModelWrites)
{
    const struct {
        const char* reply;
        std::vector<Item> items;
    } cases[] = {
        {"- @S12 | bring the draft | \"I'll bring the contract draft\" | [03:30]",
         {{"@S12", "bring the draft", "03:30", "I'll bring the contract draft"}}},
        // Quote and what swapped, or with a curly quote in one part.
        {"- @S12 | \"I'll bring the contract draft\" | bring the draft | [03:30]",
         {{"@S12", "bring the draft", "03:30", "I'll bring the contract draft"}}},
        {"  - @S12 | bring the draft “I'll bring the contract draft” | [03:30]  ",
         {{"@S12", "bring the draft", "03:30", "I'll bring the contract draft"}}},
        // A what that is itself a run of the turn, as close as the quote, becomes the quote.
        {"- @ME | book the room for the workshop | \"and I'll book the room\"",
         {{"@ME", "and I'll book the room", "01:10", "book the room for the workshop"}}},
        // Only a quote: it is the task too.
        {"- @ME | \"book the room for the workshop\"", {{"@ME", "book the room for the workshop", "01:10", "book the room for the workshop"}}},
        // No quote the transcript holds, a numbered or starred line, no parts, "- None".
        {"- @ME | pay | \"I will pay the invoice tomorrow\" | [01:10]", {}},
        {"* @ME | book it | \"book the room for the workshop\"", {}},
        {"1. @ME | book it | \"book the room for the workshop\"", {}},
        {"- @ME book the room for the workshop", {}},
        {"- None", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Commitments::check(QString::fromUtf8(c.reply), transcript), c.items) << c.reply;
}

TEST(CommitmentCheck, KeepsOneOfDuplicatesPerOwner)
{
    const QString reply = lines({
        "- @S12 | bring the draft | \"I'll bring the contract draft\" | [03:30]",
        "- @S12 | bring the draft again | \"i'll BRING the contract-draft!\" | [03:30]",
        "- @S12 | desserts | \"Creme brulee is on me next time\" | [03:30]",
        "- @S12 | desserts | \"Crème brûlée is on me next time\"",
        "- @S1 | bring the draft | \"I'll bring the contract draft\" | [03:30]",
    });
    const auto items = Commitments::check(reply, transcript);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (Item{"@S12", "bring the draft", "03:30", "I'll bring the contract draft"}));
    EXPECT_EQ(items[1], (Item{"@S12", "desserts", "03:30", "Creme brulee is on me next time"}));
    EXPECT_EQ(items[2], (Item{"@S1", "bring the draft", "03:30", "I'll bring the contract draft"}));
}

const std::vector<Item> checked{
    {"@S1", "share the prices", "00:05", "I will send the pricing list to everyone"},
    {"@ME", "book the room", "01:10", "I'll book the room for the workshop"},
    {"@S12", "bring the contract draft", "03:30", "I'll bring the contract draft"},
    {"@S2", "next time", "03:30", "Crème brûlée is on me next time"},
};

QString summaryWith(const QString& actionLines)
{
    return QStringLiteral("## Overview\nA call.\n\n## Action items\n") + actionLines;
}

TEST(ActionItems, RebuildsTheSectionFromTheCheckedList)
{
    const struct {
        const char* name;
        const char* lines;
        const char* rebuilt;
    } cases[] = {
        {"numbered lines take the cited owners",
         "- [1] @S2: Send the pricing list by Friday\n- [2, 3] @ME: Book the room and bring the draft\n- Not tasks: [4]",
         "- @S1: Send the pricing list by Friday\n- @ME: Book the room and bring the draft"},
        {"one piece per cited number", "- [2, 3] @ME: Book the room, and @S12: bring the draft\n- Not tasks: 1, 4",
         "- @ME: Book the room\n- @S12: bring the draft"},
        {"a second owner with fewer numbers", "- [3] @S12: Bring the draft; @ME: book the room\n- Not tasks: [1, 2, 4]",
         "- @S12: Bring the draft\n- @ME: book the room"},
        {"bare numbers", "- 1, 3. | @S1: Send the list\n- **Not tasks:** [2, 4]", "- @S1: Send the list"},
        {"a numbered not-task text", "- [1, 2] Not tasks\n- [3] @S12: Bring the draft\n- Not tasks: none",
         "- @S12: Bring the draft\n- @S2: next time"},
        {"numbers outside the list", "- [0, 9] @S1: Something else\n- [] @S1: Empty\n- Not tasks: [1, 2, 3, 4, 17]",
         "- None"},
        {"the first-pass form repeated", "- [3] @S12 | bring the draft | \"I'll bring the contract draft\" | [03:30]\n- Not tasks: [1, 2, 4]",
         "- @S12: bring the draft"},
        {"owner lines need two thirds of the words",
         "- @S1: Send the pricing list to everyone\n- @ME: Book a room\n- @S12: Tidy the office\n- Not tasks: [4]",
         "- @S1: Send the pricing list to everyone\n- @ME: Book a room"},
        {"owner lines keep their place", "- [3] @S12: Bring it\n- @ME: book the room\n- [1] @S1: Send it\n- Not tasks: [4]",
         "- @S12: Bring it\n- @ME: book the room\n- @S1: Send it"},
        {"an owner line needs the item's owner", "- @S2: book the room for the workshop\n- Not tasks: [1, 3, 4]",
         "- @ME: book the room"},
        {"unmentioned items come back unless the task copies the quote",
         "- None",
         "- @S1: share the prices\n- @ME: book the room\n- @S2: next time"},
        {"nothing survives", "- None\n- Not tasks: [1, 2, 3, 4]\nSome chatter", "- None"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Commitments::rewriteActionItems(summaryWith(QString::fromUtf8(c.lines)), checked),
                  summaryWith(QString::fromUtf8(c.rebuilt)))
            << c.name;
}

TEST(ActionItems, TasksThatRepeatTheQuoteAreNotAddedBack)
{
    const std::vector<Item> copies{
        {"@S1", "send the pricing list to", "00:05", "I will send the pricing list to everyone"},  // a run of the quote
        {"@S1", "I will send the pricing list to everyone soon", "00:05", "I will send the pricing list to everyone"},
        {"@S1", "pricing list to", "00:05", "I will send the pricing list to everyone"}, // three words: comes back
    };
    EXPECT_EQ(Commitments::rewriteActionItems(summaryWith("- None"), copies), summaryWith("- @S1: pricing list to"));
}

TEST(ActionItems, KeepsTheTextAroundTheSection)
{
    const QString reply = QStringLiteral("## Overview\nA call.\n## Action items\n- [1] Send it\n\n\n## Notes\n\nkept\n");
    EXPECT_EQ(Commitments::rewriteActionItems(reply, checked),
              QStringLiteral("## Overview\nA call.\n## Action items\n- @S1: Send it\n- @ME: book the room\n"
                             "- @S2: next time\n## Notes\n\nkept\n"));
    EXPECT_EQ(Commitments::rewriteActionItems(QStringLiteral("## Overview\n## action items\n- [1] x"), checked),
              QStringLiteral("## Overview\n## action items\n- [1] x"));
    EXPECT_EQ(Commitments::rewriteActionItems(QStringLiteral("## Action items\n## Decisions\n- None"), {}),
              QStringLiteral("## Action items\n- None\n## Decisions\n- None"));
}

TEST(ActionItems, SplitsAtOwnerMarkersOnly)
{
    using Piece = Commitments::OwnedPiece;
    EXPECT_EQ(Commitments::splitByOwners(u"send the list to @S4"), (std::vector<Piece>{{"", "send the list to @S4"}}));
    EXPECT_EQ(Commitments::splitByOwners(u"book it, and @S3: pay; @ME : call"),
              (std::vector<Piece>{{"", "book it"}, {"@S3", "pay"}, {"@ME", "call"}}));
    EXPECT_EQ(Commitments::splitByOwners(u"@S3: | \"quoted\" | [01:00]"), (std::vector<Piece>{}));
    EXPECT_EQ(Commitments::splitByOwners(u" ; ,"), (std::vector<Piece>{}));
}

} // namespace
