// The summarizer over the language-model engine, on tiny chat models with random weights: their
// replies are noise, so what is checked is the shape of a run (turns, budgets, each turn's sampler as
// the engine made it, what each turn reads), its failures and that the model lives only as long as
// the run.
#include "nalto/summaries/llama_summarizer.h"

#include "platform/llm/llm_engine.h"

#include "gguf_models.h"
#include "test_env.h"

#include <QFile>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

namespace llm = platform::llm;
using Kind = SummarizerError::Kind;

bool isMapped(const QString& path)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(QFile::encodeName(path).toStdString()) != std::string::npos;
}

// A Qwen-style template that opens an empty thinking block when thinking is off.
const char* thinkingTemplate =
    "{% for message in messages %}<|im_start|>{{ message.role }}\n{{ message.content }}<|im_end|>\n{% endfor %}"
    "{% if add_generation_prompt %}<|im_start|>assistant\n"
    "{% if enable_thinking is defined and enable_thinking is false %}<think>\n\n</think>\n\n{% endif %}{% endif %}";

class LlamaSummarizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = testsupport::freshDir(QStringLiteral("summarizer"));
        testsupport::ChatModelShape shape;
        shape.contextLength = 8192;
        // Runs write thousands of tokens: with a few likely tokens at each step, sampling them is cheap.
        shape.outputSpread = 2.0f;
        ASSERT_TRUE(testsupport::writeChatModel(path("chat.gguf"), shape));
        shape.chatTemplate = thinkingTemplate;
        ASSERT_TRUE(testsupport::writeChatModel(path("thinking.gguf"), shape));
        shape.chatTemplate.clear();
        shape.withChatTemplate = false;
        ASSERT_TRUE(testsupport::writeChatModel(path("no-template.gguf"), shape));
        shape.withChatTemplate = true;
        shape.contextLength = 1024;
        ASSERT_TRUE(testsupport::writeChatModel(path("short.gguf"), shape));
    }

    static std::string path(const char* name) { return (s_dir + u'/' + QString::fromUtf8(name)).toStdString(); }

    static LlamaSummarizer summarizer(const char* name, LlamaSummarizer::Options options = {})
    {
        options.threads = 1;
        return LlamaSummarizer(QString::fromStdString(path(name)), QStringLiteral("Test model"), LocalModel::Family::qwen,
                               std::move(options));
    }

    static inline QString s_dir;
};

const QString instructions = QStringLiteral("You write summaries of meetings.");
const QString transcriptPrompt = QStringLiteral("Transcript:\n[00:05] @S1: I will send the pricing list to everyone by Friday\n"
                                                "[01:10] @ME: Great, and I'll book the room for the workshop\n\nList the commitments.");

// Each run is whole (a few thousand tokens of noise), so one pair of runs shows the turns, their
// budgets and samplers, what each reads, the template's context and the model's lifetime.
TEST_F(LlamaSummarizerTest, TwoOrThreeTurnsWithTheirBudgetsAndSamplersEachOnAModelLoadedForTheRun)
{
    // The template writes an empty thinking block when it is told thinking is off.
    int offTokens = 0;
    {
        auto model = llm::Model::load(path("thinking.gguf"));
        ASSERT_TRUE(model.ok()) << model.error().message;
        const std::vector<llm::Message> opening{{llm::Message::Role::system, instructions.toStdString(), {}},
                                                {llm::Message::Role::user, transcriptPrompt.toStdString(), {}}};
        auto off = model.value().applyChatTemplate(opening, true, false);
        auto on = model.value().applyChatTemplate(opening, true, true);
        ASSERT_TRUE(off.ok() && on.ok());
        EXPECT_TRUE(off.value().ends_with("<|im_start|>assistant\n<think>\n\n</think>\n\n"));
        EXPECT_TRUE(on.value().ends_with("<|im_start|>assistant\n"));
        offTokens = model.value().countTokens(off.value()).value();
        ASSERT_NE(offTokens, model.value().countTokens(on.value()).value());
    }

    const std::vector<std::string> firstSampler{"penalties(last 20, repeat 1.1, frequency 0, presence 0)", "top-p 0.9",
                                                "temperature 0.3", "distribution(seed random)"};
    const std::vector<std::string> laterSampler{"top-p 0.9", "temperature 0.3", "distribution(seed random)"};
    struct Case {
        const char* what;
        std::optional<QString> titlePrompt;
        std::vector<int> budgets;
    } cases[] = {
        {"without a title prompt", std::nullopt, {1000, 1500}},
        {"with a title prompt", QStringLiteral("Give it a title."), {1000, 1500, 40}},
    };
    const QString modelPath = QString::fromStdString(path("thinking.gguf"));
    int runsThatMappedTheModel = 0;
    std::vector<Summarizer::Replies> runs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(isMapped(modelPath));
        bool mappedWhileWriting = false;
        LlamaSummarizer::Options options;
        options.onPiece = [&](int, std::string_view) { mappedWhileWriting = mappedWhileWriting || isMapped(modelPath); };
        LlamaSummarizer writer = summarizer("thinking.gguf", options);
        QStringList firstReplies;
        auto replies = writer.run(instructions, transcriptPrompt,
                                  [&](const QString& first) {
                                      firstReplies << first;
                                      return QStringLiteral("Now write the summary.");
                                  },
                                  c.titlePrompt, {});
        ASSERT_TRUE(replies.ok()) << replies.error().message.toStdString();
        // The model was the run's own: mapped while it wrote, gone once it returned.
        runsThatMappedTheModel += mappedWhileWriting;
        EXPECT_FALSE(isMapped(modelPath));

        const Summarizer::Replies& r = replies.value();
        EXPECT_EQ(firstReplies, QStringList{r.first});
        EXPECT_EQ(r.title.has_value(), c.titlePrompt.has_value());
        ASSERT_EQ(r.turns.size(), c.budgets.size());
        for (std::size_t t = 0; t < r.turns.size(); ++t) {
            SCOPED_TRACE(t);
            EXPECT_GT(r.turns[t].tokens, 0);
            EXPECT_LE(r.turns[t].tokens, c.budgets[t]);
            EXPECT_EQ(r.turns[t].sampler, t == 0 ? firstSampler : laterSampler);
        }
        // The first turn reads the prompt as the template writes it with thinking off.
        EXPECT_EQ(r.turns[0].promptTokens, offTokens);
        EXPECT_EQ(r.turns[0].promptTokensRead, r.turns[0].promptTokens);
        runs.push_back(r);
    }
    EXPECT_EQ(runsThatMappedTheModel, 2);

    // A later turn reads only what follows the conversation up to its last user message: never the
    // transcript again. (The template drops the empty thinking block from the turns before, so the
    // engine reads again from where the conversation's text changed.)
    auto model = llm::Model::load(path("thinking.gguf"));
    ASSERT_TRUE(model.ok());
    for (const Summarizer::Replies& r : runs) {
        std::vector<llm::Message> conversation{{llm::Message::Role::system, instructions.toStdString(), {}},
                                               {llm::Message::Role::user, transcriptPrompt.toStdString(), {}}};
        const std::vector<QString> replies{r.first, r.second};
        const std::vector<QString> prompts{QStringLiteral("Now write the summary."), QStringLiteral("Give it a title.")};
        for (std::size_t t = 1; t < r.turns.size(); ++t) {
            SCOPED_TRACE(t);
            const int held = model.value().countTokens(model.value().applyChatTemplate(conversation, false, false).value()).value();
            EXPECT_GT(r.turns[t].promptTokensRead, 0);
            EXPECT_LE(r.turns[t].promptTokensRead, r.turns[t].promptTokens - held);
            EXPECT_GT(held, r.turns[0].promptTokens - 10);
            conversation.push_back({llm::Message::Role::assistant, replies[t - 1].toStdString(), {}});
            conversation.push_back({llm::Message::Role::user, prompts[t - 1].toStdString(), {}});
        }
    }
}

TEST_F(LlamaSummarizerTest, FailuresGiveNoRepliesAndTheirSentence)
{
    const std::string noTemplate = path("no-template.gguf");
    struct Case {
        const char* what;
        const char* model;
        QString prompt;
        QString secondPrompt;
        Kind kind;
        QString message;
    } cases[] = {
        {"a model without a chat template", "no-template.gguf", transcriptPrompt, QStringLiteral("Summary."), Kind::failed,
         QString::fromUtf8("The language model \u201c") + QString::fromStdString(noTemplate) + QString::fromUtf8("\u201d has no chat template.")},
        {"a transcript longer than the model reads", "short.gguf", transcriptPrompt.repeated(20), QStringLiteral("Summary."), Kind::tooLong,
         QStringLiteral("This meeting is too long for the summary model: the transcript and the summary need more than the 1024 tokens it can read at once.")},
        {"a second turn that does not fit", "chat.gguf", transcriptPrompt, QStringLiteral("Pricing list. ").repeated(2000), Kind::tooLong,
         QStringLiteral("This meeting is too long for the summary model: the transcript and the summary need more than the %1 tokens it can read at once.")},
        {"a file that is not there", "missing.gguf", transcriptPrompt, QStringLiteral("Summary."), Kind::failed,
         QString::fromUtf8("The language model file \u201c") + QString::fromStdString(path("missing.gguf")) + QString::fromUtf8("\u201d could not be found.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int turnsStarted = 0;
        LlamaSummarizer::Options options;
        options.seed = 7;
        LlamaSummarizer writer = summarizer(c.model, options);
        auto run = writer.run(instructions, c.prompt,
                              [&](const QString&) {
                                  ++turnsStarted;
                                  return c.secondPrompt;
                              },
                              QStringLiteral("Title?"), {});
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error().kind, c.kind);
        if (c.message.contains(u"%1")) {
            EXPECT_TRUE(run.error().message.startsWith(c.message.section(u'%', 0, 0))) << run.error().message.toStdString();
        } else {
            EXPECT_EQ(run.error().message, c.message);
        }
    }
}

TEST_F(LlamaSummarizerTest, AStopMidTurnEndsTheRunAsCancelledBeforeTheBudgetIsSpent)
{
    std::stop_source stop;
    int pieces = 0;
    LlamaSummarizer::Options options;
    options.onPiece = [&](int turn, std::string_view) {
        EXPECT_EQ(turn, 0);
        if (++pieces == 5)
            stop.request_stop();
    };
    LlamaSummarizer writer = summarizer("chat.gguf", options);
    bool followedUp = false;
    auto run = writer.run(instructions, transcriptPrompt,
                          [&](const QString&) {
                              followedUp = true;
                              return QStringLiteral("Summary.");
                          },
                          std::nullopt, stop.get_token());
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().kind, Kind::cancelled);
    EXPECT_EQ(run.error().message, QStringLiteral("Writing the summary was cancelled."));
    EXPECT_EQ(pieces, 5);
    EXPECT_FALSE(followedUp);
    EXPECT_FALSE(isMapped(QString::fromStdString(path("chat.gguf"))));
}

} // namespace
