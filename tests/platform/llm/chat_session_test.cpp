#include "platform/llm/llm_engine.h"

#include "gguf_models.h"
#include "test_env.h"

#include <QByteArray>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace platform::llm;

namespace {

using Role = Message::Role;

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::filesystem::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool isValidUtf8(const std::string& text)
{
    return QString::fromUtf8(text).toUtf8() == QByteArray::fromStdString(text);
}

// Deterministic pixels, as an RGB image and as the same image in a PPM file.
RgbImage pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    RgbImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (auto& value : image.pixels) {
        value = static_cast<std::uint8_t>(random() & 0xFF);
    }
    return image;
}

std::string writePpm(const std::string& path, const RgbImage& image)
{
    writeBytes(path, "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n" +
                         std::string(image.pixels.begin(), image.pixels.end()));
    return path;
}

Message user(std::string text, std::vector<Image> images = {})
{
    return Message{Role::user, std::move(text), std::move(images)};
}

GenerationOptions seeded(std::uint32_t seed, int maxTokens = 16)
{
    GenerationOptions options;
    options.seed = seed;
    options.maxTokens = maxTokens;
    return options;
}

struct Streamed {
    Reply reply;
    std::vector<std::string> pieces;
};

// One model and its projector, written and loaded once for the whole file.
class ChatFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = testsupport::freshDir(QStringLiteral("models")).toStdString();
        s_modelPath = s_dir + "/chat.gguf";
        s_projectorPath = s_dir + "/mmproj.gguf";
        ASSERT_TRUE(testsupport::writeChatModel(s_modelPath));
        ASSERT_TRUE(testsupport::writeVisionProjector(s_projectorPath));
        auto model = Model::load(s_modelPath);
        ASSERT_TRUE(model.ok()) << model.error().message;
        s_model = std::make_unique<Model>(std::move(model.value()));
        auto projector = Projector::load(s_projectorPath, *s_model, 1);
        ASSERT_TRUE(projector.ok()) << projector.error().message;
        s_projector = std::make_unique<Projector>(std::move(projector.value()));
    }
    static void TearDownTestSuite()
    {
        s_projector.reset();
        s_model.reset();
    }

    static ChatSession session(const SessionOptions& options = {2048, 1, 512}, bool withProjector = false)
    {
        auto opened = ChatSession::open(*s_model, options, withProjector ? s_projector.get() : nullptr);
        EXPECT_TRUE(opened.ok()) << opened.error().message;
        return std::move(opened.value());
    }

    static Streamed run(ChatSession& chat, Message turn, const GenerationOptions& options, std::stop_token stop = {})
    {
        Streamed out;
        auto reply = chat.generate(std::move(turn), options, stop, [&](std::string_view piece) { out.pieces.emplace_back(piece); });
        EXPECT_TRUE(reply.ok()) << reply.error().message;
        if (reply.ok()) {
            out.reply = reply.value();
        }
        return out;
    }

    // A fresh conversation: a system message, then `text` from the user.
    static Streamed fresh(const std::string& text, const GenerationOptions& options)
    {
        ChatSession chat = session();
        chat.add({Role::system, "You write summaries of meetings.", {}});
        return run(chat, user(text), options);
    }

    static inline std::string s_dir;
    static inline std::string s_modelPath;
    static inline std::string s_projectorPath;
    static inline std::unique_ptr<Model> s_model;
    static inline std::unique_ptr<Projector> s_projector;
};

// ---- The chat template

using ChatTemplate = ChatFixture;

TEST_F(ChatTemplate, WritesTheConversationAsTheModelsOwnTemplateDoes)
{
    // The vocabulary's own template (Qwen2's ChatML), run as the Jinja program it is: a conversation
    // without a system message gets the template's own.
    EXPECT_NE(s_model->chatTemplate().find("<|im_start|>"), std::string::npos);
    const std::string defaultSystem = "<|im_start|>system\nYou are a helpful assistant<|im_end|>\n";

    struct Case {
        const char* what;
        std::vector<Message> messages;
        bool openAssistantTurn;
        std::string expected;
    };
    const Case cases[] = {
        {"a system message and a question",
         {{Role::system, "Be brief.", {}}, {Role::user, "Who spoke first?", {}}},
         true,
         "<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\nWho spoke first?<|im_end|>\n<|im_start|>assistant\n"},
        {"a question alone",
         {{Role::user, "Hello", {}}},
         true,
         defaultSystem + "<|im_start|>user\nHello<|im_end|>\n<|im_start|>assistant\n"},
        {"earlier turns, the assistant's turn not opened",
         {{Role::user, "One", {}}, {Role::assistant, "Two", {}}, {Role::user, "Three", {}}},
         false,
         defaultSystem + "<|im_start|>user\nOne<|im_end|>\n<|im_start|>assistant\nTwo<|im_end|>\n<|im_start|>user\nThree<|im_end|>\n"},
        {"text across lines and non-ASCII letters",
         {{Role::user, "Zo\u00eb said:\n\u201cship it\u201d", {}}},
         true,
         defaultSystem + "<|im_start|>user\nZo\u00eb said:\n\u201cship it\u201d<|im_end|>\n<|im_start|>assistant\n"},
        {"an image without a marker goes before the text",
         {{Role::user, "What is this?", {RgbImage{1, 1, {0, 0, 0}}}}},
         true,
         defaultSystem + "<|im_start|>user\n<__media__>\nWhat is this?<|im_end|>\n<|im_start|>assistant\n"},
        {"an image stays where its marker is",
         {{Role::user, "Before <__media__> after", {ImageFile{"/nowhere.png"}}}},
         true,
         defaultSystem + "<|im_start|>user\nBefore <__media__> after<|im_end|>\n<|im_start|>assistant\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rendered = s_model->applyChatTemplate(c.messages, c.openAssistantTurn);
        ASSERT_TRUE(rendered.ok()) << rendered.error().message;
        EXPECT_EQ(rendered.value(), c.expected);
    }
}

TEST_F(ChatTemplate, MarkersThatDoNotMatchTheImagesAreAnError)
{
    const std::vector<Message> messages{{Role::user, "<__media__> and <__media__>", {ImageFile{"/a.png"}}}};
    auto rendered = s_model->applyChatTemplate(messages, true);
    ASSERT_FALSE(rendered.ok());
    EXPECT_EQ(rendered.error().kind, Error::Kind::badImage);
    EXPECT_EQ(rendered.error().message, "A message carries 1 images but marks the places of 2.");
}

TEST_F(ChatTemplate, AModelWithoutOneCannotChat)
{
    const std::string path = s_dir + "/no-template.gguf";
    testsupport::ChatModelShape shape;
    shape.withChatTemplate = false;
    ASSERT_TRUE(testsupport::writeChatModel(path, shape));
    auto model = Model::load(path);
    ASSERT_TRUE(model.ok()) << model.error().message;
    EXPECT_EQ(model.value().chatTemplate(), "");

    const std::string sentence = "The language model \u201c" + path + "\u201d has no chat template.";
    const std::vector<Message> messages{user("Hello")};
    auto rendered = model.value().applyChatTemplate(messages, true);
    ASSERT_FALSE(rendered.ok());
    EXPECT_EQ(rendered.error().kind, Error::Kind::noChatTemplate);
    EXPECT_EQ(rendered.error().message, sentence);

    auto chat = ChatSession::open(model.value(), {512, 1, 128});
    ASSERT_TRUE(chat.ok());
    auto reply = chat.value().generate(user("Hello"), seeded(1, 2));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, sentence);
    EXPECT_TRUE(chat.value().messages().empty());
}

// ---- Generation

using Generation = ChatFixture;

TEST_F(Generation, SixteenTokensWithAFixedSeedRepeatExactly)
{
    const Streamed first = fresh("Summarise the meeting.", seeded(42));
    const Streamed second = fresh("Summarise the meeting.", seeded(42));
    EXPECT_EQ(first.reply.tokenCount, 16);
    EXPECT_EQ(first.reply.stopReason, StopReason::maxTokens);
    EXPECT_FALSE(first.reply.text.empty());
    EXPECT_EQ(second.reply.text, first.reply.text);
    EXPECT_EQ(second.reply.tokenCount, first.reply.tokenCount);
    EXPECT_EQ(second.pieces, first.pieces);

    // Another seed draws other tokens (at least one of a few does: they are sampled, not fixed).
    bool anyDiffers = false;
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        anyDiffers = anyDiffers || fresh("Summarise the meeting.", seeded(seed)).reply.text != first.reply.text;
    }
    EXPECT_TRUE(anyDiffers);
}

TEST_F(Generation, StreamedPiecesAreWholeCharactersAndAddUpToTheText)
{
    for (std::uint32_t seed : {5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        const Streamed out = fresh("List the action items.", seeded(seed, 48));
        std::string joined;
        for (const std::string& piece : out.pieces) {
            EXPECT_FALSE(piece.empty());
            EXPECT_TRUE(isValidUtf8(piece)) << QByteArray::fromStdString(piece).toHex().constData();
            joined += piece;
        }
        EXPECT_EQ(joined, out.reply.text);
        EXPECT_TRUE(isValidUtf8(out.reply.text));
    }
}

// The first UTF-8 character of `text`, and its last.
std::string firstCharacter(const std::string& text)
{
    std::size_t end = 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return text.substr(0, end);
}
std::string lastCharacter(const std::string& text)
{
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return text.substr(start);
}

TEST_F(Generation, StopStringsCutTheReplyBeforeThem)
{
    const GenerationOptions plain = seeded(11, 32);
    const Streamed whole = fresh("Write the title.", plain);
    ASSERT_GE(whole.pieces.size(), 6u) << whole.reply.text;
    const std::string& text = whole.reply.text;

    struct Case {
        const char* what;
        std::vector<std::string> stops;
    };
    const Case cases[] = {
        {"a whole piece in the middle", {whole.pieces[3]}},
        {"across two pieces", {lastCharacter(whole.pieces[2]) + firstCharacter(whole.pieces[3])}},
        {"the first piece", {whole.pieces[0]}},
        {"the earliest of several", {whole.pieces[4], whole.pieces[2]}},
        {"absent from the reply", {"\x01never\x02"}},
        {"an empty stop string is none", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenerationOptions options = plain;
        options.stopStrings = c.stops;
        const Streamed out = fresh("Write the title.", options);
        std::size_t cut = std::string::npos;
        for (const std::string& stop : c.stops) {
            if (!stop.empty()) {
                cut = std::min(cut, text.find(stop));
            }
        }
        std::string joined;
        for (const std::string& piece : out.pieces) {
            joined += piece;
        }
        EXPECT_EQ(joined, out.reply.text);
        if (cut == std::string::npos) {
            EXPECT_EQ(out.reply.text, text);
            EXPECT_EQ(out.reply.stopReason, StopReason::maxTokens);
        } else {
            EXPECT_EQ(out.reply.text, text.substr(0, cut));
            EXPECT_EQ(out.reply.stopReason, StopReason::stopString);
            EXPECT_LT(out.reply.tokenCount, whole.reply.tokenCount);
        }
    }
}

TEST_F(Generation, ATurnJoinsTheConversationAndTheNextTurnReadsOnFromIt)
{
    ChatSession chat = session();
    chat.add({Role::system, "You write summaries of meetings.", {}});
    const Streamed first = run(chat, user("Summarise the meeting."), seeded(3));
    const Streamed second = run(chat, user("Now shorter."), seeded(4));
    ASSERT_EQ(chat.messages().size(), 5u);
    EXPECT_EQ(chat.messages()[2].role, Role::assistant);
    EXPECT_EQ(chat.messages()[2].text, first.reply.text);
    EXPECT_EQ(chat.messages()[4].text, second.reply.text);

    // A session that reads the same conversation from its start writes the same second reply.
    ChatSession again = session();
    for (std::size_t i = 0; i < 3; ++i) {
        again.add(chat.messages()[i]);
    }
    EXPECT_EQ(run(again, user("Now shorter."), seeded(4)).reply.text, second.reply.text);
}

// What the engine read for each turn: all of the first prompt, then only what follows what it holds;
// a session that reads the same conversation afresh reads it all.
TEST_F(Generation, EachTurnReadsOnlyWhatTheContextDoesNotHoldYet)
{
    ChatSession chat = session();
    chat.add({Role::system, "You write summaries of meetings.", {}});
    const Streamed first = run(chat, user("Summarise the meeting."), seeded(3));
    const Streamed second = run(chat, user("Now shorter."), seeded(4));
    EXPECT_EQ(first.reply.promptTokensRead, first.reply.promptTokens);
    auto whole = s_model->applyChatTemplate(std::vector<Message>(chat.messages().begin(), chat.messages().begin() + 4), true);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(second.reply.promptTokens, s_model->countTokens(whole.value()).value());
    EXPECT_GT(second.reply.promptTokensRead, 0);
    EXPECT_LE(second.reply.promptTokensRead, second.reply.promptTokens - first.reply.promptTokens);

    ChatSession again = session();
    for (std::size_t i = 0; i < 3; ++i) {
        again.add(chat.messages()[i]);
    }
    const Streamed fresh = run(again, user("Now shorter."), seeded(4));
    EXPECT_EQ(fresh.reply.promptTokensRead, second.reply.promptTokens);
}

TEST_F(Generation, EachReplyReportsItsSamplerAsTheEngineMadeIt)
{
    auto options = [](float temperature, float topP, int topK, float minP, float penalty, int window, std::optional<std::uint32_t> seed) {
        GenerationOptions o;
        o.maxTokens = 2;
        o.temperature = temperature;
        o.topP = topP;
        o.topK = topK;
        o.minP = minP;
        o.repetitionPenalty = penalty;
        o.repetitionWindow = window;
        o.seed = seed;
        return o;
    };
    const struct {
        const char* what;
        GenerationOptions options;
        std::vector<std::string> stages;
    } cases[] = {
        {"a penalty over a window, top-p, unseeded", options(0.3f, 0.9f, 0, 0.0f, 1.1f, 20, std::nullopt),
         {"penalties(last 20, repeat 1.1, frequency 0, presence 0)", "top-p 0.9", "temperature 0.3", "distribution(seed random)"}},
        {"no penalty at 1, seeded", options(0.3f, 0.9f, 0, 0.0f, 1.0f, 20, 7), {"top-p 0.9", "temperature 0.3", "distribution(seed 7)"}},
        {"a penalty without a window is none", options(0.8f, 1.0f, 0, 0.0f, 1.3f, 0, 1), {"temperature 0.8", "distribution(seed 1)"}},
        {"top-k and min-p", options(0.5f, 0.95f, 40, 0.05f, 1.0f, 64, 2),
         {"top-k 40", "top-p 0.95", "min-p 0.05", "temperature 0.5", "distribution(seed 2)"}},
        {"temperature 0 is greedy", options(0.0f, 0.9f, 40, 0.0f, 1.2f, 8, 2), {"penalties(last 8, repeat 1.2, frequency 0, presence 0)", "greedy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fresh("Summarise the meeting.", c.options).reply.sampler, c.stages);
    }
}

TEST_F(ChatTemplate, EnableThinkingReachesATemplateThatReadsIt)
{
    const std::string path = s_dir + "/thinking.gguf";
    testsupport::ChatModelShape shape;
    shape.chatTemplate = "{% for m in messages %}<|im_start|>{{ m.role }}\n{{ m.content }}<|im_end|>\n{% endfor %}"
                         "{% if add_generation_prompt %}<|im_start|>assistant\n{% if enable_thinking is defined and "
                         "enable_thinking is false %}<think>\n\n</think>\n\n{% endif %}{% endif %}";
    ASSERT_TRUE(testsupport::writeChatModel(path, shape));
    auto model = Model::load(path);
    ASSERT_TRUE(model.ok()) << model.error().message;
    const std::vector<Message> messages{user("Hello")};
    const std::string opened = "<|im_start|>user\nHello<|im_end|>\n<|im_start|>assistant\n";
    EXPECT_EQ(model.value().applyChatTemplate(messages, true, false).value(), opened + "<think>\n\n</think>\n\n");
    EXPECT_EQ(model.value().applyChatTemplate(messages, true, true).value(), opened);
    // The vocabulary's own template does not read it.
    EXPECT_EQ(s_model->applyChatTemplate(messages, true, false).value(), s_model->applyChatTemplate(messages, true, true).value());

    // A session with thinking off reads the prompt as the template writes it then.
    SessionOptions options{512, 1, 128};
    options.thinking = false;
    auto chat = ChatSession::open(model.value(), options);
    ASSERT_TRUE(chat.ok());
    auto reply = chat.value().generate(user("Hello"), seeded(1, 1));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply.value().promptTokens, model.value().countTokens(opened + "<think>\n\n</think>\n\n").value());
}

TEST_F(Generation, AStopEndsTheCallAsCancelledAndLeavesTheConversationAsItWas)
{
    const Streamed reference = fresh("Summarise the meeting.", seeded(9));

    struct Case {
        const char* what;
        bool stopBefore;
        std::size_t stopAfterPieces; // requested from the piece callback
    };
    const Case cases[] = {{"before the call", true, 0}, {"while writing the reply", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChatSession chat = session();
        chat.add({Role::system, "You write summaries of meetings.", {}});
        std::stop_source stop;
        if (c.stopBefore) {
            stop.request_stop();
        }
        std::size_t pieces = 0;
        auto reply = chat.generate(user("Summarise the meeting."), seeded(9), stop.get_token(), [&](std::string_view) {
            if (++pieces == c.stopAfterPieces) {
                stop.request_stop();
            }
        });
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().kind, Error::Kind::cancelled);
        EXPECT_EQ(reply.error().message, "Writing the reply was cancelled.");
        EXPECT_EQ(chat.messages().size(), 1u);

        // The session goes on as if the cancelled turn had not been.
        EXPECT_EQ(run(chat, user("Summarise the meeting."), seeded(9)).reply.text, reference.reply.text);
    }
}

TEST_F(Generation, AStopWhileTheEngineReadsALongPromptCancels)
{
    // One batch of thousands of tokens, which the engine reads in one step of about a second or more:
    // the stop comes while it is inside that step (were it to come before or after, the call still
    // ends as cancelled).
    ChatSession chat = session({8192, 1, 8192});
    std::string transcript;
    for (int i = 0; i < 900; ++i) {
        transcript += "Speaker " + std::to_string(i % 7) + " agreed to ship the release. ";
    }
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stop.request_stop();
    });
    auto reply = chat.generate(user(transcript), seeded(1), stop.get_token());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind, Error::Kind::cancelled);
    stopper.join();
    EXPECT_EQ(chat.messages().size(), 0u);
    EXPECT_EQ(run(chat, user("Hello"), seeded(2, 4)).reply.tokenCount, 4);
}

TEST_F(Generation, AConversationLongerThanTheContextIsAnError)
{
    ChatSession chat = session({256, 1, 256});
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "word" + std::to_string(i) + " ";
    }
    auto reply = chat.generate(user(text), seeded(1));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind, Error::Kind::contextTooSmall);
    EXPECT_TRUE(reply.error().message.ends_with(" tokens, more than the " + std::to_string(chat.contextSize()) + " the session holds."))
        << reply.error().message;
    EXPECT_EQ(chat.messages().size(), 0u);

    // A reply that fills the context ends there.
    GenerationOptions options = seeded(1, 100000);
    const Streamed out = run(chat, user("Hello"), options);
    EXPECT_EQ(out.reply.stopReason, StopReason::contextFull);
    EXPECT_GT(out.reply.tokenCount, 200);
    EXPECT_LT(out.reply.tokenCount, chat.contextSize());
}

TEST_F(Generation, TwoThreadsWithASessionEachWriteWhatEachWritesAlone)
{
    const std::string prompts[] = {"Summarise the meeting.", "List the action items."};
    const std::uint32_t seeds[] = {21, 22};
    std::string alone[2];
    for (int i = 0; i < 2; ++i) {
        alone[i] = fresh(prompts[i], seeded(seeds[i])).reply.text;
    }
    for (int round = 0; round < 2; ++round) {
        std::string together[2];
        {
            std::jthread threads[2];
            for (int i = 0; i < 2; ++i) {
                threads[i] = std::jthread([&, i] { together[i] = fresh(prompts[i], seeded(seeds[i])).reply.text; });
            }
        }
        EXPECT_EQ(together[0], alone[0]);
        EXPECT_EQ(together[1], alone[1]);
    }
}

// ---- Images

using Vision = ChatFixture;

TEST_F(Vision, AnImageGoesThroughTheProjectorIntoTheConversation)
{
    EXPECT_TRUE(s_projector->supportsImages());
    const RgbImage image = pattern(40, 30, 1);
    const std::string file = writePpm(s_dir + "/frame.ppm", image);

    auto reply = [&](Image picture) {
        ChatSession chat = session({2048, 1, 512}, true);
        return run(chat, user("What is on the screen?", {std::move(picture)}), seeded(5, 8)).reply;
    };
    const Reply fromPixels = reply(image);
    EXPECT_EQ(fromPixels.tokenCount, 8);
    // The same pixels from a file the engine reads, and another image, which the model sees too.
    EXPECT_EQ(reply(ImageFile{file}).text, fromPixels.text);
    EXPECT_NE(reply(pattern(40, 30, 2)).text, fromPixels.text);

    // A conversation with an image goes on: the next turn reads on after it.
    ChatSession chat = session({2048, 1, 512}, true);
    run(chat, user("Before <__media__> after", {image}), seeded(5, 4));
    EXPECT_EQ(run(chat, user("And now?"), seeded(6, 4)).reply.tokenCount, 4);
}

TEST_F(Vision, ImagesThatCannotBeReadAreErrors)
{
    struct Case {
        const char* what;
        bool withProjector;
        Message turn;
        Error::Kind kind;
        std::string message;
    };
    const std::string missing = s_dir + "/missing.png";
    const std::string notAnImage = s_dir + "/notes.png";
    writeBytes(notAnImage, "these are notes\n");
    const Case cases[] = {
        {"no projector", false, user("Look", {pattern(4, 4, 1)}), Error::Kind::noProjector,
         "The conversation has an image, but no vision projector is loaded for the language model."},
        {"pixels of the wrong count", true, user("Look", {RgbImage{4, 4, std::vector<std::uint8_t>(47)}}), Error::Kind::badImage,
         "An image of 4 by 4 pixels came with 47 bytes instead of three per pixel."},
        {"no pixels", true, user("Look", {RgbImage{0, 0, {}}}), Error::Kind::badImage,
         "An image of 0 by 0 pixels came with 0 bytes instead of three per pixel."},
        {"a missing file", true, user("Look", {ImageFile{missing}}), Error::Kind::badImage,
         "The image \u201c" + missing + "\u201d could not be read."},
        {"a file that is no image", true, user("Look", {ImageFile{notAnImage}}), Error::Kind::badImage,
         "The image \u201c" + notAnImage + "\u201d could not be read."},
        {"more markers than images", true, user("<__media__><__media__>", {pattern(4, 4, 1)}), Error::Kind::badImage,
         "A message carries 1 images but marks the places of 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChatSession chat = session({2048, 1, 512}, c.withProjector);
        auto reply = chat.generate(c.turn, seeded(1, 2));
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().kind, c.kind);
        EXPECT_EQ(reply.error().message, c.message);
        EXPECT_TRUE(chat.messages().empty());
    }
}

// ---- The model files the tests write

using ModelFiles = ChatFixture;

TEST_F(ModelFiles, EachLoadsAndAnotherKindOrACutFileIsAnError)
{
    EXPECT_EQ(s_model->embeddingSize(), 64);
    EXPECT_EQ(s_model->trainedContextLength(), 4096);
    EXPECT_GT(s_model->parameterCount(), 151936u * 64u);

    const std::string cutModel = s_dir + "/cut-chat.gguf";
    const std::string cutProjector = s_dir + "/cut-mmproj.gguf";
    const std::string modelBytes = fileBytes(s_modelPath);
    const std::string projectorBytes = fileBytes(s_projectorPath);
    writeBytes(cutModel, modelBytes.substr(0, modelBytes.size() - 4096));
    writeBytes(cutProjector, projectorBytes.substr(0, projectorBytes.size() - 512));
    const std::string otherWidth = s_dir + "/mmproj-128.gguf";
    testsupport::ProjectorShape wide;
    wide.textEmbedding = 128;
    ASSERT_TRUE(testsupport::writeVisionProjector(otherWidth, wide));

    const std::string damaged = "may be damaged, incomplete or of a kind this app cannot run.";
    struct ModelCase {
        const char* what;
        std::string path;
    };
    for (const ModelCase& c : {ModelCase{"a projector", s_projectorPath}, ModelCase{"a model cut short", cutModel}}) {
        SCOPED_TRACE(c.what);
        auto loaded = Model::load(c.path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().kind, Error::Kind::unreadable);
        EXPECT_TRUE(loaded.error().message.ends_with(damaged)) << loaded.error().message;
    }
    for (const ModelCase& c : {ModelCase{"a chat model", s_modelPath}, ModelCase{"a projector cut short", cutProjector},
                               ModelCase{"a projector for a model of another width", otherWidth}}) {
        SCOPED_TRACE(c.what);
        auto loaded = Projector::load(c.path, *s_model);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().kind, Error::Kind::unreadable);
        EXPECT_EQ(loaded.error().message, "The vision projector \u201c" + c.path +
                                              "\u201d could not be loaded; it may be damaged, incomplete, of a kind this app cannot run or made for another model.");
    }
}

TEST_F(ModelFiles, TheSameSeedWritesTheSameBytes)
{
    const std::string again = s_dir + "/chat-again.gguf";
    const std::string other = s_dir + "/chat-other.gguf";
    ASSERT_TRUE(testsupport::writeChatModel(again));
    ASSERT_TRUE(testsupport::writeChatModel(other, {}, 2));
    EXPECT_EQ(fileBytes(again), fileBytes(s_modelPath));
    EXPECT_NE(fileBytes(other), fileBytes(s_modelPath));
    EXPECT_FALSE(std::filesystem::exists(again + ".partial"));
}

// ---- The processor and the engine's log

TEST(LlmProcessor, AProcessorWithoutAvx2OrFmaIsAnError)
{
    struct Case {
        bool avx2;
        bool fma;
        const char* missing;
    };
    for (const Case& c : {Case{true, true, nullptr}, Case{false, true, "AVX2"}, Case{true, false, "FMA"}, Case{false, false, "AVX2 and FMA"}}) {
        SCOPED_TRACE(c.missing ? c.missing : "none");
        const auto error = processorError(c.avx2, c.fma);
        ASSERT_EQ(error.has_value(), c.missing != nullptr);
        if (error) {
            EXPECT_EQ(error->kind, Error::Kind::unsupportedProcessor);
            EXPECT_EQ(error->message, std::string("This computer\u2019s processor lacks ") + c.missing + ", which Nalto\u2019s language engine needs.");
        }
    }
}

struct CapturedLine {
    QtMsgType type;
    QString category;
    QString text;
};
QMutex capturedLock;
std::vector<CapturedLine> captured;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker guard(&capturedLock);
    captured.push_back({type, QString::fromUtf8(context.category), text});
}

TEST_F(ModelFiles, TheEnginesLogGoesToTheSummaryCategoryAtDebugLevelAndNotToStandardError)
{
    QLoggingCategory::setFilterRules(QStringLiteral("app.nalto.Summary.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(&captureMessage);
    const std::string errPath = s_dir + "/stderr.txt";
    std::fflush(stderr);
    const int savedErr = dup(STDERR_FILENO);
    FILE* errFile = std::fopen(errPath.c_str(), "w");
    ASSERT_NE(errFile, nullptr);
    dup2(fileno(errFile), STDERR_FILENO);

    {
        auto model = Model::load(s_modelPath);
        ASSERT_TRUE(model.ok());
        auto projector = Projector::load(s_projectorPath, model.value(), 1);
        ASSERT_TRUE(projector.ok());
        auto chat = ChatSession::open(model.value(), {512, 1, 128}, &projector.value());
        ASSERT_TRUE(chat.ok());
        ASSERT_TRUE(chat.value().generate(user("Look", {pattern(8, 8, 1)}), seeded(1, 2)).ok());
    }

    std::fflush(stderr);
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
    std::fclose(errFile);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_EQ(fileBytes(errPath), "");
    QMutexLocker guard(&capturedLock);
    int engineLines = 0;
    bool sawModelLoader = false;
    bool sawImageEncoder = false;
    for (const CapturedLine& line : captured) {
        if (line.category == QLatin1String("app.nalto.Summary")) {
            EXPECT_EQ(line.type, QtDebugMsg) << line.text.toStdString();
            EXPECT_FALSE(line.text.contains(QLatin1Char('\n'))) << line.text.toStdString();
            ++engineLines;
            sawModelLoader = sawModelLoader || line.text.contains(QLatin1String("llama_model_loader"));
            sawImageEncoder = sawImageEncoder || line.text.contains(QLatin1String("clip_model_loader"));
        }
    }
    EXPECT_GT(engineLines, 10);
    EXPECT_TRUE(sawModelLoader);
    EXPECT_TRUE(sawImageEncoder);
}

} // namespace
