#include "platform/speech/voice_activity_model.h"

#include "speech_model_files.h"
#include "speech_test_helpers.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

using namespace platform::speech;
using speechtest::cutCopy;
using speechtest::scratchPath;

namespace {

std::string sileroFile(std::uint32_t seed = 1)
{
    const std::string path = scratchPath("silero.bin");
    testsupport::writeSileroVadModel(path, seed);
    return path;
}

VoiceActivityModel loadSilero()
{
    return speechtest::loaded(VoiceActivityModel::load(sileroFile()));
}

TEST(VoiceActivityModel, LoadsAWrittenModelAndRefusesWhatIsNotOne)
{
    const std::string good = sileroFile();
    const auto size = std::filesystem::file_size(good);
    const std::string parakeet = scratchPath("parakeet.bin");
    testsupport::writeParakeetModel(parakeet);

    EXPECT_TRUE(VoiceActivityModel::load(good).ok());
    // The header is 4 + 4 + 10 + 3 * 4 + 2 * 4 + (1 + 4 * 3 + 4) * 4 = 106 bytes.
    const speechtest::Refusal refusals[] = {
        {"missing", scratchPath("absent.bin"), Error::Kind::missingFile},
        {"text file", speechtest::textFile(), Error::Kind::notAModel},
        {"Parakeet model", parakeet, Error::Kind::notAModel},
        {"cut inside the header", cutCopy(good, 30), Error::Kind::unreadable},
        {"cut after the header, before any tensor", cutCopy(good, 106), Error::Kind::unreadable},
        {"cut halfway", cutCopy(good, size / 2), Error::Kind::unreadable},
        {"last byte missing", cutCopy(good, size - 1), Error::Kind::unreadable},
    };
    speechtest::expectRefusals(refusals, [](const std::string& path) { return VoiceActivityModel::load(path); });
}

TEST(VoiceActivityModel, OneProbabilityPerWindowFromTheFirstSample)
{
    const VoiceActivityModel model = loadSilero();
    const auto audio = speechtest::toneThenQuiet(6.0);
    struct Case {
        std::size_t samples;
        std::size_t windows;
    };
    // 70000 samples run over more than one of the blocks a call is split into.
    const Case cases[] = {{0, 0}, {511, 1}, {512, 1}, {513, 2}, {16000, 32}, {70000, 137}};
    for (const auto& c : cases) {
        auto values = model.probabilities(std::span(audio).first(c.samples), 1, {});
        ASSERT_TRUE(values.ok()) << c.samples << ": " << values.error().message;
        EXPECT_EQ(values->size(), c.windows) << c.samples;
        for (const float p : *values) {
            EXPECT_GE(p, 0.0f) << c.samples;
            EXPECT_LE(p, 1.0f) << c.samples;
        }
    }
}

TEST(VoiceActivityModel, APartialLastWindowIsPaddedWithSilence)
{
    const VoiceActivityModel model = loadSilero();
    auto audio = speechtest::toneThenQuiet(1.0);
    audio.resize(512 * 3 + 100);
    std::vector<float> padded = audio;
    padded.resize(512 * 4, 0.0f);

    auto partial = model.probabilities(audio, 1, {});
    auto whole = model.probabilities(padded, 1, {});
    ASSERT_TRUE(partial.ok() && whole.ok());
    EXPECT_EQ(*partial, *whole);
}

TEST(VoiceActivityModel, EveryCallStartsFromAFreshState)
{
    const VoiceActivityModel model = loadSilero();
    speechtest::expectFreshStatePerCall([&](std::span<const float> audio) { return model.probabilities(audio, 1, {}); });
}

TEST(VoiceActivityModel, AStopEndsTheCallAsCancelled)
{
    const VoiceActivityModel model = loadSilero();
    speechtest::expectStopEndsAsCancelled(600.0, [&](std::span<const float> audio, std::stop_token stop) {
        return model.probabilities(audio, 1, stop);
    });
}

TEST(VoiceActivityModel, EngineLinesGoToTheLogNotToStderr)
{
    const std::string path = sileroFile();
    speechtest::expectEngineLinesInTheLogOnly("whisper_vad_init_with_params", [&] {
        auto model = VoiceActivityModel::load(path);
        ASSERT_TRUE(model.ok());
        ASSERT_TRUE(model->probabilities(speechtest::toneThenQuiet(1.0), 1, {}).ok());
    });
}

} // namespace
