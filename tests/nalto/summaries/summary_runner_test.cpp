// A whole summary run over a scripted summarizer: what each turn is asked, the commitments checked
// between the turns, and the SummaryRun made of the replies.
#include "nalto/summaries/summary_runner.h"

#include "nalto/summaries/summary_text.h"

#include <gtest/gtest.h>

namespace {

using Item = Commitments::Item;

// Answers with the replies it was given and keeps what it was asked.
class ScriptedSummarizer : public Summarizer {
public:
    QString modelName() const override { return QStringLiteral("Scripted"); }
    LocalModel::Family family() const override { return m_family; }

    brisko::Result<Replies, SummarizerError> run(const QString& instructions, const QString& prompt,
                                                  const std::function<QString(const QString&)>& followUp,
                                                  const std::optional<QString>& titlePrompt, std::stop_token) override
    {
        asked = {instructions, prompt};
        if (failWith)
            return brisko::fail(*failWith);
        asked.push_back(followUp(first));
        Replies replies{first, second, std::nullopt, {}};
        if (titlePrompt) {
            asked.push_back(*titlePrompt);
            replies.title = title;
        }
        return replies;
    }

    LocalModel::Family m_family = LocalModel::Family::qwen;
    QString first;
    QString second;
    QString title;
    std::optional<SummarizerError> failWith;
    QStringList asked; // instructions, then each turn's prompt
};

const QString transcriptText = QStringLiteral("[00:05] @S1: I will send the pricing list to everyone by Friday\n"
                                              "[01:10] @ME: Great, and I'll book the room for the workshop");

SummaryRequest request(bool asksForTitle)
{
    SummaryPrompt::Transcript transcript{transcriptText, {QStringLiteral("@S1 is Bo Berg.")}, {}, {}};
    return {transcript, QStringLiteral("Weekly sync"), TranscriptionLocale::enUS, asksForTitle};
}

// One commitment the transcript holds and one it does not.
const QString firstReply = QStringLiteral("- @S1 | send the pricing list | \"I will send the pricing list to everyone\" | [00:05]\n"
                                          "- @ME | order pizza | \"let us order pizza for the whole team\" | [01:10]");
const QString secondReply = QStringLiteral("<think>plan</think>Sure.\n## Overview\nPricing.\n\n## Action items\n- [1] @S1: send the list\n"
                                           "- Not tasks: none");

TEST(SummaryRunner, ChecksTheCommitmentsBetweenTheTurnsAndFormsTheRun)
{
    // The check keeps the commitment the transcript holds and drops the one it does not.
    const std::vector<Item> checked = Commitments::check(firstReply, transcriptText);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].owner, QStringLiteral("@S1"));
    EXPECT_EQ(checked[0].time, QStringLiteral("00:05"));
    struct Case {
        const char* what;
        bool asksForTitle;
        LocalModel::Family family;
        QString titleReply;
        std::optional<QString> title;
        int prompts;
    } cases[] = {
        {"no title turn", false, LocalModel::Family::qwen, {}, std::nullopt, 3},
        {"a title turn", true, LocalModel::Family::gemma, QStringLiteral("Title: \"pricing review.\""), QStringLiteral("Pricing review"), 4},
        {"a title reply that is no title", true, LocalModel::Family::qwen, QStringLiteral("@S1 and @ME talk"), std::nullopt, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSummarizer summarizer;
        summarizer.m_family = c.family;
        summarizer.first = firstReply;
        summarizer.second = secondReply;
        summarizer.title = c.titleReply;
        auto run = runSummary(summarizer, request(c.asksForTitle));
        ASSERT_TRUE(run.ok()) << run.error().message.toStdString();

        ASSERT_EQ(summarizer.asked.size(), c.prompts);
        EXPECT_EQ(summarizer.asked[0], SummaryPrompt::instructions({QStringLiteral("@S1 is Bo Berg.")}));
        EXPECT_EQ(summarizer.asked[1], SummaryPrompt::commitments(QStringLiteral("Weekly sync"), transcriptText, TranscriptionLocale::enUS));
        // The second prompt carries only the commitment the transcript holds, in the family's wording.
        EXPECT_EQ(summarizer.asked[2], SummaryPrompt::summary(TranscriptionLocale::enUS, checked, c.family));
        if (c.asksForTitle) {
            EXPECT_EQ(summarizer.asked[3], SummaryPrompt::title(TranscriptionLocale::enUS));
        }

        EXPECT_EQ(run.value(), (SummaryRun{firstReply, checked, secondReply, c.title}));
    }
}

TEST(SummaryRunner, ASecondReplyWithoutASummaryOrAFailedRunGivesItsSentence)
{
    const SummarizerError engineFailure{SummarizerError::Kind::failed, QStringLiteral("The language model failed.")};
    struct Case {
        const char* what;
        QString second;
        std::optional<SummarizerError> failWith;
        SummarizerError::Kind kind;
        QString message;
    } cases[] = {
        {"no overview heading", QStringLiteral("Here is the summary:\n# Overview\nPricing."), std::nullopt,
         SummarizerError::Kind::notASummary, SummaryText::message(SummaryText::OutputError::unexpectedFormat)},
        {"the heading only inside thinking", QStringLiteral("<think>## Overview</think>Nothing."), std::nullopt,
         SummarizerError::Kind::notASummary, SummaryText::message(SummaryText::OutputError::unexpectedFormat)},
        {"the summarizer failed", secondReply, engineFailure, SummarizerError::Kind::failed, engineFailure.message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSummarizer summarizer;
        summarizer.first = firstReply;
        summarizer.second = c.second;
        summarizer.failWith = c.failWith;
        auto run = runSummary(summarizer, request(true));
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error().kind, c.kind);
        EXPECT_EQ(run.error().message, c.message);
    }
    EXPECT_EQ(SummaryText::message(SummaryText::OutputError::unexpectedFormat), QStringLiteral("The model's reply wasn't a summary. Try Regenerate."));
}

} // namespace
