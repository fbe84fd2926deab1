#include "nalto/onscreen/llama_chat_model.h"
#include "nalto/onscreen/on_screen_facts.h"
#include "nalto/onscreen/on_screen_reply.h"

#include "brisko/core/text_sanitizer.h"
#include "gguf_models.h"
#include "test_env.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace OnScreenRun;

namespace {

QString golden(const char* name)
{
    QFile file(QStringLiteral(NALTO_GOLDEN_DIR "/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

const QString roadmap = u8("Atlas roadmap\nPhase 2 [bar spanning March to June]\nOwner: Dana Q3\n\nTickets: ATL-14, ATL-15");

// A model that answers from a script and keeps every request it was given.
class ScriptedModel : public ChatModel {
public:
    std::deque<brisko::Result<QString, platform::llm::Error>> replies;
    std::vector<ChatRequest> requests;

    brisko::Result<QString, platform::llm::Error> reply(const ChatRequest& request) override
    {
        requests.push_back(request);
        auto next = std::move(replies.front());
        replies.pop_front();
        return next;
    }
};

} // namespace

TEST(OnScreenFacts, WritesThePromptsByteForByte)
{
    EXPECT_EQ(factInstructions(), golden("instructions.txt"));
    EXPECT_EQ(brisko::characterCount(factInstructions()), 198);

    EXPECT_EQ(factPrompt(roadmap, TranscriptionLocale::enUS, {}, Family::qwen, 65), golden("first_screen.txt"));
    EXPECT_EQ(factPrompt(u8("Billing migration\nIn progress"), TranscriptionLocale::enUS,
                         {u8("The Atlas roadmap shows Phase 2 owned by Dana in Q3."),
                          u8("Tickets ATL-14 and ATL-15 belong to the Atlas roadmap.")},
                         Family::qwen, 3725),
              golden("second_screen.txt"));
    EXPECT_EQ(factPrompt(roadmap, TranscriptionLocale::deDE, {}, Family::gemma, 65.9), golden("gemma_german.txt"));
    EXPECT_EQ(factPrompt(roadmap, TranscriptionLocale::deDE, {}, Family::qwen, 65), golden("qwen_german.txt"));
    // "auto" reads as English for either family, with no language clause.
    EXPECT_EQ(factPrompt(roadmap, TranscriptionLocale::automatic, {}, Family::gemma, 65), golden("first_screen.txt"));
}

TEST(OnScreenFacts, AddsTheLanguageRuleForGemmaOnly)
{
    struct Case {
        TranscriptionLocale language;
        Family family;
        const char* rule;
    };
    const Case cases[] = {
        {TranscriptionLocale::deDE, Family::qwen, ""},
        {TranscriptionLocale::enUS, Family::gemma, ""},
        {TranscriptionLocale::automatic, Family::gemma, ""},
        {TranscriptionLocale::nbNO, Family::gemma,
         ": every sentence in Norwegian Bokm\u00E5l, not in the language of these instructions, with names, codes and the "
         "screen's own labels copied as written"},
        {TranscriptionLocale::ptBR, Family::gemma,
         ": every sentence in Portuguese, not in the language of these instructions, with names, codes and the screen's "
         "own labels copied as written"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(languageRule(c.language, c.family), u8(c.rule)) << rawValue(c.language).toStdString();
}

TEST(OnScreenFacts, KeepsTheTalkAroundTheScreen)
{
    const QString transcript = u8("Meeting: Weekly\n[10:00] @ME: early\n[12:30] @S1: inside\n[1:00:00] @S2: late\n"
                                  "[14:00]@S1: right end\n14:00 no brackets\n [12:00] indented\n[9:59] one digit");
    EXPECT_EQ(transcriptNear(transcript, 720, 120), u8("[10:00] @ME: early\n[12:30] @S1: inside\n[14:00]@S1: right end"));
    EXPECT_EQ(transcriptNear(transcript, 3600, 120), u8("[1:00:00] @S2: late"));
    EXPECT_EQ(transcriptNear(transcript, 0, 120), QString());
}

TEST(OnScreenFacts, FiltersCandidates)
{
    const QString atlasTalk = u8("[12:30] @S1: The Atlas project ships in Q3.");
    struct Case {
        const char* name;
        QString screen;
        QString transcript;
        double at;
        const char* candidate;
        bool kept;
    };
    const Case cases[] = {
        {"a number written differently on the screen", u8("Marketing budget\n12 %"), {}, 0,
         "The budget line shows 12% for marketing.", false},
        {"a number token that is on the screen", u8("Invoice 2024-17\nNorthwind\nDue Friday"), {}, 0,
         "Invoice 2024-17 for Northwind is due on Friday.", true},
        {"a long number inside a screen word", u8("Invoice #2024-17/B Northwind"), {}, 0,
         "Invoice 2024-17 for Northwind is due on Friday.", true},
        {"a number the screen does not show", u8("Invoice 2024-18\nNorthwind"), {}, 0,
         "Invoice 2024-17 for Northwind is due on Friday.", false},
        {"a range whose ends are screen words", u8("Sprint 14\nSprint 15\nAtlas"), {}, 0,
         "Sprint 14\u201315 of the Atlas project runs until Friday.", true},
        {"a range with an end the screen lacks", u8("Sprint 14\nAtlas"), {}, 0,
         "Sprint 14\u201315 of the Atlas project runs until Friday.", false},
        {"a hyphen-minus does not split", u8("Sprint 14\nSprint 15\nAtlas"), {}, 0,
         "Sprint 14-15 of the Atlas project runs until Friday.", false},
        {"a number only inside a bar note", u8("Phase 2 [bar spanning March to June 2025]"), {}, 0,
         "Phase 2 of the roadmap runs until June 2025 for the team.", false},
        {"a statement of absence", u8("Atlas\nStatus"), {}, 0, "The status field of the Atlas project is empty.", false},
        {"a statement about what is not shown", u8("Atlas\nStatus"), {}, 0,
         "No owner for the Atlas project is shown on this board.", false},
        {"a placeholder of the screen", u8("Leads: Add lead\nAtlas"), {}, 0,
         "The Atlas project has a field to add lead contacts.", false},
        {"talk within the window", u8("Atlas\nQ3"), atlasTalk, 720, "The Atlas project ships in Q3.", false},
        {"talk at the window's lower end", u8("Atlas\nQ3"), atlasTalk, 870, "The Atlas project ships in Q3.", false},
        {"talk at the window's upper end", u8("Atlas\nQ3"), atlasTalk, 630, "The Atlas project ships in Q3.", false},
        {"talk just outside the window", u8("Atlas\nQ3"), atlasTalk, 871, "The Atlas project ships in Q3.", true},
        {"talk 150 seconds away", u8("Atlas\nQ3"), atlasTalk, 900, "The Atlas project ships in Q3.", true},
        {"fewer than two key words", u8("Atlas\nthird quarter"), atlasTalk, 720,
         "The project ships in the third quarter for Atlas.", true},
    };
    for (const Case& c : cases) {
        const QString reply = QStringLiteral("ADDED:\n- ") + u8(c.candidate);
        const QStringList expected = c.kept ? QStringList{u8(c.candidate)} : QStringList{};
        EXPECT_EQ(keptFacts(reply, c.screen, c.transcript, c.at, {}), expected) << c.name;
    }

    // A candidate that repeats a noted fact, or one kept before it, goes too.
    EXPECT_EQ(keptFacts(u8("ADDED:\n- The Atlas roadmap lists the billing migration as blocked.\n"
                           "- The Fernhill board lists the legal review as open.\n"
                           "- Fernhill board lists the legal review as open now."),
                        u8("Atlas roadmap\nFernhill board"), {}, 0,
                        {u8("Atlas roadmap lists the billing migration as blocked")}),
              QStringList{u8("The Fernhill board lists the legal review as open.")});
}

TEST(OnScreenFacts, AsksAFreshChatPerScreen)
{
    ScriptedModel model;
    model.replies.push_back(u8("ADDED:\n- The Atlas roadmap shows Phase 2 owned by Dana in Q3.\n"
                               "- Tickets ATL-14 and ATL-15 belong to the Atlas roadmap."));
    model.replies.push_back(u8("<think>The screen</think>ADDED:\n- None"));

    Screen first{roadmap, 65, {}, {}, TranscriptionLocale::enUS, Family::qwen};
    const auto firstFacts = screenFacts(model, first);
    ASSERT_TRUE(firstFacts.ok());
    EXPECT_EQ(*firstFacts, QStringList({u8("The Atlas roadmap shows Phase 2 owned by Dana in Q3."),
                                        u8("Tickets ATL-14 and ATL-15 belong to the Atlas roadmap.")}));

    Screen second{u8("Billing migration\nIn progress"), 3725, *firstFacts, {}, TranscriptionLocale::enUS, Family::qwen};
    const auto secondFacts = screenFacts(model, second);
    ASSERT_TRUE(secondFacts.ok());
    EXPECT_TRUE(secondFacts->isEmpty());

    const Generation values{.maxTokens = 450, .temperature = 0, .topP = 1, .repetitionPenalty = 1.1, .repetitionWindow = 20};
    ASSERT_EQ(model.requests.size(), 2u);
    EXPECT_EQ(model.requests[0], (ChatRequest{golden("instructions.txt"), golden("first_screen.txt"), values, false}));
    EXPECT_EQ(model.requests[1], (ChatRequest{golden("instructions.txt"), golden("second_screen.txt"), values, false}));
}

TEST(OnScreenFacts, PassesTheModelsFailureOn)
{
    ScriptedModel model;
    model.replies.push_back(brisko::fail(platform::llm::Error{platform::llm::Error::Kind::contextTooSmall,
                                                              "The conversation doesn't fit the model's context."}));
    const auto facts = screenFacts(model, Screen{roadmap, 65, {}, {}, TranscriptionLocale::enUS, Family::qwen});
    ASSERT_FALSE(facts.ok());
    EXPECT_EQ(facts.error().kind, platform::llm::Error::Kind::contextTooSmall);
    EXPECT_EQ(facts.error().message, "The conversation doesn't fit the model's context.");
}

TEST(OnScreenFacts, RunsTheStepOnTheEngine)
{
    // The engine's sampler gets the step's values, the engine's defaults for the rest.
    const platform::llm::GenerationOptions options = LlamaChatModel::generationOptions(factGeneration());
    EXPECT_EQ(options.maxTokens, 450);
    EXPECT_EQ(options.temperature, 0.0f);
    EXPECT_EQ(options.topP, 1.0f);
    EXPECT_EQ(options.topK, 0);
    EXPECT_EQ(options.minP, 0.0f);
    EXPECT_FLOAT_EQ(options.repetitionPenalty, 1.1f);
    EXPECT_EQ(options.repetitionWindow, 20);
    EXPECT_TRUE(options.stopStrings.empty());

    // A tiny random-weight model: its reply is noise, so this shows only that the real path answers
    // and that its reply goes through the checks.
    const std::string path = (testsupport::freshDir(QStringLiteral("models")) + QStringLiteral("/chat.gguf")).toStdString();
    ASSERT_TRUE(testsupport::writeChatModel(path));
    auto loaded = platform::llm::Model::load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;

    class Recording : public ChatModel {
    public:
        explicit Recording(LlamaChatModel& engine) : m_engine(engine) {}
        std::vector<QString> replies;
        brisko::Result<QString, platform::llm::Error> reply(const ChatRequest& request) override
        {
            auto reply = m_engine.reply(request);
            if (reply.ok())
                replies.push_back(*reply);
            return reply;
        }

    private:
        LlamaChatModel& m_engine;
    };
    LlamaChatModel engine(std::move(loaded.value()), 2);
    Recording recording(engine);
    const Screen screen{roadmap, 65, {}, {}, TranscriptionLocale::enUS, Family::qwen};
    const auto facts = screenFacts(recording, screen);
    ASSERT_TRUE(facts.ok()) << facts.error().message;
    ASSERT_EQ(recording.replies.size(), 1u);
    EXPECT_EQ(*facts, keptFacts(recording.replies[0], screen.text, {}, screen.at, {}));
    EXPECT_LE(facts->size(), maxFactsPerScreen);
}

// The fact chat turns thinking off in the chat template: with a Qwen-style template that opens an
// empty thinking block when told so, the engine's greedy reply is the one a chat opened with
// thinking off gives, not the one with thinking on.
TEST(OnScreenFacts, ChatsWithThinkingOff)
{
    testsupport::ChatModelShape shape;
    shape.chatTemplate =
        "{% for message in messages %}<|im_start|>{{ message.role }}\n{{ message.content }}<|im_end|>\n{% endfor %}"
        "{% if add_generation_prompt %}<|im_start|>assistant\n"
        "{% if enable_thinking is defined and enable_thinking is false %}<think>\n\n</think>\n\n{% endif %}{% endif %}";
    const std::string path = (testsupport::freshDir(QStringLiteral("models")) + QStringLiteral("/thinking.gguf")).toStdString();
    ASSERT_TRUE(testsupport::writeChatModel(path, shape));

    ChatRequest request{.instructions = factInstructions(), .prompt = QStringLiteral("What was shown?"),
                        .generation = factGeneration(), .enableThinking = false};
    request.generation.maxTokens = 12;

    const auto direct = [&](bool thinking) {
        auto model = platform::llm::Model::load(path);
        EXPECT_TRUE(model.ok());
        platform::llm::SessionOptions options;
        options.contextSize = 1024;
        options.threads = 2;
        options.thinking = thinking;
        auto session = platform::llm::ChatSession::open(model.value(), options, nullptr);
        EXPECT_TRUE(session.ok());
        session->add({platform::llm::Message::Role::system, request.instructions.toStdString(), {}});
        const auto reply = session->generate({platform::llm::Message::Role::user, request.prompt.toStdString(), {}},
                                             LlamaChatModel::generationOptions(request.generation));
        EXPECT_TRUE(reply.ok());
        return QString::fromStdString(reply->text);
    };
    const QString off = direct(false);
    ASSERT_NE(off, direct(true)) << "the two prompts must lead this model to different replies";

    auto loaded = platform::llm::Model::load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    LlamaChatModel engine(std::move(loaded.value()), 2);
    const auto reply = engine.reply(request);
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(*reply, off);
}
