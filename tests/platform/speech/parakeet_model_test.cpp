#include "platform/speech/parakeet_model.h"

#include "speech_model_files.h"
#include "speech_test_helpers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>

#include <gtest/gtest.h>

using namespace platform::speech;
using speechtest::cutCopy;
using speechtest::scratchPath;

namespace platform::speech {

void PrintTo(const ParakeetToken& token, std::ostream* out)
{
    *out << '"' << token.text << "\" " << token.start << "-" << token.end << " p=" << token.probability;
}

} // namespace platform::speech

namespace {

std::string tinyParakeet(std::uint32_t seed = 1)
{
    const std::string path = scratchPath("parakeet.bin");
    testsupport::writeParakeetModel(path, testsupport::ParakeetDimensions::tiny(), seed);
    return path;
}

// Where the first tensor record begins: its header (three numbers and two dimensions) comes right
// before its name.
std::uintmax_t firstTensorRecord(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto name = bytes.find("encoder.pre_encode.out.weight");
    EXPECT_NE(name, std::string::npos);
    return name - 5 * sizeof(std::int32_t);
}

ParakeetModel loadTiny(std::uint32_t seed = 1)
{
    return speechtest::loaded(ParakeetModel::load(tinyParakeet(seed)));
}

TEST(ParakeetModel, LoadsAWrittenModelAndRefusesWhatIsNotOne)
{
    const std::string good = tinyParakeet();
    const auto size = std::filesystem::file_size(good);
    const std::string vad = scratchPath("vad.bin");
    testsupport::writeSileroVadModel(vad);

    EXPECT_TRUE(ParakeetModel::load(good).ok());
    const speechtest::Refusal refusals[] = {
        {"missing", scratchPath("absent.bin"), Error::Kind::missingFile},
        {"text file", speechtest::textFile(), Error::Kind::notAModel},
        {"voice activity model", vad, Error::Kind::notAModel},
        {"cut inside the header", cutCopy(good, 40), Error::Kind::unreadable},
        {"cut after the vocabulary, before any tensor", cutCopy(good, firstTensorRecord(good)), Error::Kind::unreadable},
        {"cut halfway", cutCopy(good, size / 2), Error::Kind::unreadable},
        {"last byte missing", cutCopy(good, size - 1), Error::Kind::unreadable},
    };
    speechtest::expectRefusals(refusals, [](const std::string& path) { return ParakeetModel::load(path); });
}

TEST(ParakeetModel, TokensLieInsideTheAudioInOrderWithProbabilities)
{
    const ParakeetModel model = loadTiny();
    const auto audio = speechtest::toneThenQuiet(4.0);
    const double length = double(audio.size()) / speechtest::sampleRate;

    auto tokens = model.transcribe(audio, 2, {});
    ASSERT_TRUE(tokens.ok()) << tokens.error().message;
    ASSERT_FALSE(tokens->empty());
    double previousStart = 0;
    for (const auto& token : *tokens) {
        EXPECT_FALSE(token.text.empty());
        EXPECT_GE(token.start, previousStart) << token.text;
        EXPECT_LE(token.start, token.end) << token.text;
        EXPECT_LE(token.end, length) << token.text;
        EXPECT_GE(token.probability, 0.0f) << token.text;
        EXPECT_LE(token.probability, 1.0f) << token.text;
        previousStart = token.start;
    }
}

TEST(ParakeetModel, PiecesComeAsTheModelSpellsThem)
{
    // With seed 2 the tiny model hears pieces both with and without the U+2581 word marker in this audio.
    const auto pieces = testsupport::parakeetPieces(testsupport::ParakeetDimensions::tiny());
    const ParakeetModel model = loadTiny(2);
    auto tokens = model.transcribe(speechtest::toneThenQuiet(4.0), 1, {});
    ASSERT_TRUE(tokens.ok()) << tokens.error().message;
    int marked = 0;
    for (const auto& token : *tokens) {
        EXPECT_NE(std::find(pieces.begin(), pieces.end(), token.text), pieces.end()) << token.text;
        marked += token.text.rfind("\u2581", 0) == 0 ? 1 : 0;
    }
    EXPECT_GT(marked, 0);
    EXPECT_LT(marked, static_cast<int>(tokens->size()));
}

TEST(ParakeetModel, EveryCallStartsFromAFreshState)
{
    const ParakeetModel model = loadTiny();
    speechtest::expectFreshStatePerCall([&](std::span<const float> audio) { return model.transcribe(audio, 1, {}); });
}

TEST(ParakeetModel, ShortAudioGivesTokensInsideIt)
{
    // From no audio at all up to less than one of the encoder's 80 ms frames and a little more.
    const ParakeetModel model = loadTiny();
    const auto audio = speechtest::toneThenQuiet(1.0);
    for (const std::size_t count : {0, 1, 159, 1281, 4000}) {
        auto tokens = model.transcribe(std::span(audio).first(count), 1, {});
        ASSERT_TRUE(tokens.ok()) << count << ": " << tokens.error().message;
        if (count == 0) {
            EXPECT_TRUE(tokens->empty());
        }
        for (const auto& token : *tokens) {
            EXPECT_LE(token.end, double(count) / speechtest::sampleRate) << count;
        }
    }
}

TEST(ParakeetModel, AStopEndsTheCallAsCancelled)
{
    const ParakeetModel model = loadTiny();
    speechtest::expectStopEndsAsCancelled(60.0, [&](std::span<const float> audio, std::stop_token stop) {
        return model.transcribe(audio, 1, stop);
    });
}

TEST(ParakeetModel, EngineLinesGoToTheLogNotToStderr)
{
    const std::string path = tinyParakeet();
    speechtest::expectEngineLinesInTheLogOnly("parakeet_model_load", [&] {
        auto model = ParakeetModel::load(path);
        ASSERT_TRUE(model.ok());
        ASSERT_TRUE(model->transcribe(speechtest::toneThenQuiet(1.0), 1, {}).ok());
    });
}

} // namespace
