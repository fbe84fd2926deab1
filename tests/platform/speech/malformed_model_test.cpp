// Hand-made damage to each speech model format: every file is refused with the layer's typed error
// and a whole sentence before the engine could size a buffer from it or read past what it holds.

#include "platform/speech/parakeet_model.h"
#include "platform/speech/speech_engine.h"
#include "platform/speech/voice_activity_model.h"

#include "speech_model_files.h"
#include "speech_test_helpers.h"
#include "whisper_model_writer.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace platform::speech;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A damaged copy of a model: 32-bit numbers set at byte offsets, or the file cut short.
struct Damage {
    const char* what;
    std::function<void(std::string& bytes)> apply;
};

Damage setInt(const char* what, std::function<std::size_t(const std::string&)> offset, std::int32_t value)
{
    return {what, [offset, value](std::string& bytes) { std::memcpy(bytes.data() + offset(bytes), &value, sizeof value); }};
}

Damage cutTo(const char* what, std::function<std::size_t(const std::string&)> keep)
{
    return {what, [keep](std::string& bytes) { bytes.resize(keep(bytes)); }};
}

// The header's n-th number (after the four-byte magic).
std::function<std::size_t(const std::string&)> header(std::size_t index)
{
    return [index](const std::string&) { return 4 + 4 * index; };
}

// A field of the record of tensor `name` with `dims` dimensions: 0 its n_dims, 3 its first dimension.
std::function<std::size_t(const std::string&)> tensorField(std::string name, std::size_t dims, std::size_t field)
{
    return [name = std::move(name), dims, field](const std::string& bytes) {
        const auto at = bytes.find(name);
        EXPECT_NE(at, std::string::npos) << name;
        return at - 4 * (3 + dims) + 4 * field;
    };
}

std::function<std::size_t(const std::string&)> fraction(double share)
{
    return [share](const std::string& bytes) { return std::size_t(double(bytes.size()) * share); };
}

// Each damaged copy of `model` is refused by `load` as unreadable, with a sentence for the user.
template <typename Load>
void expectEachRefused(const std::string& model, const std::vector<Damage>& damages, Load load)
{
    const std::string bytes = readFile(model);
    ASSERT_FALSE(bytes.empty());
    for (const auto& damage : damages) {
        std::string damaged = bytes;
        damage.apply(damaged);
        const std::string path = speechtest::scratchPath("damaged.bin");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        auto loaded = load(path);
        ASSERT_FALSE(loaded.ok()) << damage.what;
        const std::string& message = loaded.error().message;
        EXPECT_EQ(loaded.error().kind, Error::Kind::unreadable) << damage.what << ": " << message;
        ASSERT_FALSE(message.empty()) << damage.what;
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(message.front())) && message.back() == '.')
            << damage.what << ": " << message;
    }
}

TEST(MalformedSpeechModel, WhisperFilesAreRefusedAsUnreadable)
{
    const std::string good = speechtest::scratchPath("whisper.bin");
    ASSERT_TRUE(testsupport::writeWhisperModel(good).ok());
    ASSERT_TRUE(WhisperModel::load(good).ok());
    const std::vector<Damage> damages = {
        setInt("a tensor of 5 dimensions", tensorField("encoder.conv1.bias", 2, 0), 5),
        setInt("a tensor of -1 dimensions", tensorField("encoder.conv1.bias", 2, 0), -1),
        setInt("a negative dimension", tensorField("encoder.conv1.bias", 2, 3), -1),
        setInt("a dimension of 2^31 - 1", tensorField("encoder.conv1.bias", 2, 3), INT32_MAX),
        setInt("a weight type ggml maps to no type", header(10), 4),
        setInt("a negative weight type", header(10), -1),
        setInt("a width of 64 in blocks of 256 (Q4_K)", header(10), 12),
        // Text width follows audio width in every Whisper model; the tensors stay those of a width of 64.
        {"a width of 8192 over the weights of 64",
         [](std::string& bytes) {
             const std::int32_t width = 8192;
             std::memcpy(bytes.data() + header(2)(bytes), &width, sizeof width);
             std::memcpy(bytes.data() + header(6)(bytes), &width, sizeof width);
         }},
        cutTo("cut inside the header", fraction(0.00001)),
        cutTo("cut halfway", fraction(0.5)),
    };
    expectEachRefused(good, damages, [](const std::string& path) { return WhisperModel::load(path); });
}

TEST(MalformedSpeechModel, ParakeetFilesAreRefusedAsUnreadable)
{
    const std::string good = speechtest::scratchPath("parakeet.bin");
    testsupport::writeParakeetModel(good);
    ASSERT_TRUE(ParakeetModel::load(good).ok());
    // The header: 0 vocabulary, 1 audio context, 2 width, 3 heads, 4 layers, 5 mels, 6 weight type,
    // 7 n_fft, 8 subsampling, 9 subsampling channels, 10 convolution kernel, 11 prediction width,
    // 12 prediction layers, 13 durations, 14 tokens per frame.
    const std::vector<Damage> damages = {
        setInt("a subsampling factor of zero", header(8), 0),
        setInt("no attention heads", header(3), 0),
        setInt("no encoder layers", header(4), 0),
        setInt("no prediction layers", header(12), 0),
        setInt("a convolution kernel of zero", header(10), 0),
        setInt("a head count that does not divide the width", header(3), 3),
        setInt("a width of 2^20", header(2), 1 << 20),
        setInt("a width of 2^31 - 1", header(2), INT32_MAX),
        setInt("2^20 encoder layers", header(4), 1 << 20),
        setInt("a subsampling factor of 2^20", header(8), 1 << 20),
        setInt("more subsampling than mel bands", header(8), 32),
        setInt("a weight type ggml maps to no type", header(6), 4),
        setInt("a width of 8 in blocks of 32 (Q4_1)", header(6), 3),
        // Within every bound, but the weights of a width of 8 cannot fill the model the header describes.
        setInt("a width of 4096 over the weights of 8", header(2), 4096),
        setInt("1024 encoder layers over the weights of 1", header(4), 1024),
        setInt("4 prediction layers over the tensors of 1", header(12), 4),
        setInt("a tensor of 5 dimensions", tensorField("encoder.pre_encode.out.bias", 1, 0), 5),
        setInt("a tensor of -1 dimensions", tensorField("encoder.pre_encode.out.bias", 1, 0), -1),
        setInt("a negative dimension", tensorField("encoder.pre_encode.out.bias", 1, 3), -1),
        cutTo("cut inside the header", fraction(0.001)),
        cutTo("cut halfway", fraction(0.5)),
    };
    expectEachRefused(good, damages, [](const std::string& path) { return ParakeetModel::load(path); });
}

TEST(MalformedSpeechModel, SileroFilesAreRefusedAsUnreadable)
{
    const std::string good = speechtest::scratchPath("silero.bin");
    testsupport::writeSileroVadModel(good);
    ASSERT_TRUE(VoiceActivityModel::load(good).ok());
    const std::vector<Damage> damages = {
        setInt("a tensor of 5 dimensions", tensorField("_model.encoder.0.reparam_conv.bias", 1, 0), 5),
        setInt("a tensor of -1 dimensions", tensorField("_model.encoder.0.reparam_conv.bias", 1, 0), -1),
        setInt("a negative dimension", tensorField("_model.encoder.0.reparam_conv.bias", 1, 3), -1),
        setInt("a type ggml does not know", tensorField("_model.encoder.0.reparam_conv.bias", 1, 2), 1000),
        cutTo("cut halfway", fraction(0.5)),
        cutTo("last byte missing", [](const std::string& bytes) { return bytes.size() - 1; }),
    };
    expectEachRefused(good, damages, [](const std::string& path) { return VoiceActivityModel::load(path); });
}

} // namespace
