// Reading what the model wrote: the summary in a second reply, the title reply, and names in an
// edited text turned back into speaker tokens.
#include "nalto/summaries/summary_run.h"
#include "nalto/summaries/summary_text.h"

#include <gtest/gtest.h>

namespace {

using Item = Commitments::Item;

const std::vector<Item> checked{{"@S1", "send the deck", "00:05", "I will send the deck to all of you"}};

TEST(SummaryReply, StoresTheSummaryFromItsOverviewHeading)
{
    const auto summary = SummaryText::summary(
        u"<think>\nThe user wants ## Overview first.\n</think>Sure! Here is the summary:\n\n## Overview\nA call.\n\n"
        u"## Action items\n- [1] @S2: Send the deck\n- Not tasks: none\n\n",
        checked);
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(*summary, u"## Overview\nA call.\n\n## Action items\n- @S1: Send the deck");

    const auto headingOnly = SummaryText::summary(u"## Overview", {});
    ASSERT_TRUE(headingOnly.ok());
    EXPECT_EQ(*headingOnly, u"## Overview");
}

TEST(SummaryReply, AnythingElseIsNotASummary)
{
    for (const char16_t* reply : {u"## overview\nA call.", u"<think>## Overview</think>Nothing to say.", u""}) {
        const auto summary = SummaryText::summary(reply, checked);
        ASSERT_FALSE(summary.ok()) << QString::fromUtf16(reply).toStdString();
        EXPECT_EQ(SummaryText::message(summary.error()), u"The model's reply wasn't a summary. Try Regenerate.");
    }
    EXPECT_EQ(message(SummaryError::modelMissing),
              u"The summary model isn't downloaded. Turn them on in Settings → Summaries.");
}

TEST(SummaryReply, ThinkingEndsAtTheFirstClosingTag)
{
    EXPECT_EQ(SummaryText::withoutThinking(u"a<think>x</think>b<think>y</think></think>c<think>open"),
              u"ab</think>c<think>open");
}

TEST(SummaryTitle, CleansTheTitleReply)
{
    const struct {
        const char* reply;
        std::optional<QString> title;
    } cases[] = {
        {"<think>\nSomething short.\n</think>\n**Title:** \"Q3 pricing review.\"", "Q3 pricing review"},
        {"\n  \t\n## Budget talks...\nsecond line", "Budget talks"},
        {"Tytuł: „Przegląd cen”", "Przegląd cen"},
        {"`onboarding flow bugs`", "Onboarding flow bugs"},
        {"ßig plans", "SSig plans"},
        {"one two three four five six seven eight nine ten", "One two three four five six seven eight nine ten"},
        {"one two three four five six seven eight nine ten eleven", std::nullopt},
        {"Follow-up with @S1", std::nullopt},
        {"<think>Only thinking</think>", std::nullopt},
        {"**\"...\"**", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummaryText::title(QString::fromUtf8(c.reply)), c.title) << c.reply;

    const QString eighty = QString(u'a').repeated(80);
    EXPECT_EQ(SummaryText::title(eighty), QStringLiteral("A") + eighty.mid(1));
    EXPECT_EQ(SummaryText::title(eighty + u'a'), std::nullopt);
    // Characters as the user sees them: an accent made of two code points is one.
    EXPECT_TRUE(SummaryText::title(QString::fromUtf16(u"e\u0301").repeated(80)).has_value());
}

TEST(SummaryTokenizing, TurnsNamesBackIntoTokens)
{
    const QMap<QString, QStringList> tokens{{"@S1", {"Speaker 1"}},
                                            {"@S2", {"Speaker 2", "Speaker 3"}},
                                            {"@S3", {"Speaker 4"}},
                                            {"@S4", {"Speaker 5"}},
                                            {"@S5", {"Speaker 6"}},
                                            {"@S10", {"Speaker 10"}},
                                            {"@S11", {}}};
    const QMap<QString, QString> names{{"Speaker 1", "Ana"}, {"Speaker 2", "Bo"},  {"Speaker 3", "Bo Berg"},
                                       {"Speaker 4", "Bo"},  {"Speaker 5", "Cy"},  {"Speaker 6", "S1"},
                                       {"Speaker 10", "Ana"}};
    const struct {
        const char* text;
        const char* tokenized;
    } cases[] = {
        {"Ana and Bo / Bo Berg met Cy.", "@S1 and @S2 met @ME."},   // the first of two tokens named Ana; the user over a participant
        {"Bo asked Me, then me.", "@S3 asked @ME, then me."},        // a shorter name alone; "Me" exactly
        {"Anabel, Cy's and Ana2 stay", "Anabel, @ME's and Ana2 stay"},
        {"@S1 said S1 was late", "@S1 said @S5 was late"},           // nothing inside a token
        {"@S11 and Speaker 10", "@S11 and Speaker 10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SummaryText::tokenizing(QString::fromUtf8(c.text), tokens, names, "Cy"), QString::fromUtf8(c.tokenized))
            << c.text;
}

} // namespace
