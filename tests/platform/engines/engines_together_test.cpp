// Both engines in one process: each library carries its own ggml, and neither may disturb the other
// when they run at the same time on two threads.

#include "platform/llm/llm_engine.h"
#include "platform/speech/speech_engine.h"

#include "gguf_models.h"
#include "test_env.h"
#include "whisper_model_writer.h"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Heard {
    std::vector<int> ids;
    std::vector<double> starts;
    bool operator==(const Heard&) const = default;
};

// Two seconds of a tone that rises, then falls: something for the decoder to chew on.
std::vector<float> sweep()
{
    std::vector<float> samples(32000);
    double phase = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000.0;
        const double frequency = t < 1.0 ? 200.0 + 600.0 * t : 800.0 - 600.0 * (t - 1.0);
        phase += 2.0 * M_PI * frequency / 16000.0;
        samples[i] = float(0.4 * std::sin(phase));
    }
    return samples;
}

class EnginesTogether : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string folder = testsupport::freshDir(QStringLiteral("engines")).toStdString();
        const std::string speechPath = folder + "/whisper.bin";
        const std::string chatPath = folder + "/chat.gguf";
        ASSERT_TRUE(testsupport::writeWhisperModel(speechPath).ok());
        ASSERT_TRUE(testsupport::writeChatModel(chatPath));
        auto speech = platform::speech::WhisperModel::load(speechPath);
        ASSERT_TRUE(speech.ok()) << speech.error().message;
        s_speech = new platform::speech::WhisperModel(std::move(speech).value());
        auto chat = platform::llm::Model::load(chatPath);
        ASSERT_TRUE(chat.ok()) << chat.error().message;
        s_chat = new platform::llm::Model(std::move(chat).value());
    }
    static void TearDownTestSuite()
    {
        delete s_speech;
        delete s_chat;
        s_speech = nullptr;
        s_chat = nullptr;
    }

    static Heard transcribe()
    {
        platform::speech::TranscribeOptions options;
        options.language = "en";
        options.threads = 1;
        const std::vector<float> audio = sweep();
        auto transcript = s_speech->transcribe(audio, options);
        EXPECT_TRUE(transcript.ok()) << transcript.error().message;
        Heard heard;
        if (transcript.ok()) {
            for (const auto& segment : transcript->segments) {
                for (const auto& token : segment.tokens) {
                    heard.ids.push_back(token.id);
                    heard.starts.push_back(token.start);
                }
            }
        }
        return heard;
    }

    static platform::llm::Reply generate()
    {
        platform::llm::SessionOptions sessionOptions;
        sessionOptions.threads = 1;
        sessionOptions.contextSize = 256;
        auto session = platform::llm::ChatSession::open(*s_chat, sessionOptions);
        EXPECT_TRUE(session.ok()) << session.error().message;
        if (!session.ok()) {
            return {};
        }
        platform::llm::GenerationOptions options;
        options.seed = 7;
        options.maxTokens = 16;
        auto reply = session->generate(platform::llm::Message{platform::llm::Message::Role::user, "Hello there", {}},
                                       options);
        EXPECT_TRUE(reply.ok()) << reply.error().message;
        return reply.ok() ? *reply : platform::llm::Reply{};
    }

    static inline platform::speech::WhisperModel* s_speech = nullptr;
    static inline platform::llm::Model* s_chat = nullptr;
};

TEST_F(EnginesTogether, GiveTheSameResultsAloneAndAtOnceOnTwoThreads)
{
    const Heard heardAlone = transcribe();
    const platform::llm::Reply writtenAlone = generate();
    ASSERT_FALSE(heardAlone.ids.empty());
    ASSERT_EQ(writtenAlone.tokenCount, 16);

    Heard heardTogether;
    platform::llm::Reply writtenTogether;
    std::thread speech([&] { heardTogether = transcribe(); });
    std::thread chat([&] { writtenTogether = generate(); });
    speech.join();
    chat.join();

    EXPECT_EQ(heardTogether, heardAlone);
    EXPECT_EQ(writtenTogether.text, writtenAlone.text);
    EXPECT_EQ(writtenTogether.tokenCount, writtenAlone.tokenCount);
}

} // namespace
