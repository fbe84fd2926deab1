#pragma once
// Writes Whisper speech models in the engine's ggml file format with random weights, for tests and
// benchmarks that need a real file but no real weights. Their transcripts are nonsense; their shape,
// vocabulary layout and cost per second of audio are those of the model size they copy.

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

struct WhisperModelSize {
    // Small enough for a test to load and run in moments. The vocabulary and the audio window keep
    // their real sizes, which the engine depends on; the text window is cut to 64 tokens, so that a
    // window of random decoding (which rarely ends early) stops after 28 tokens instead of 220.
    std::int32_t vocab = 51865; // 51865 multilingual (99 languages), 51864 English only, 51866 large-v3
    std::int32_t audioContext = 1500;
    std::int32_t audioState = 64;
    std::int32_t audioHeads = 2;
    std::int32_t audioLayers = 1;
    std::int32_t textContext = 64;
    std::int32_t textState = 64;
    std::int32_t textHeads = 2;
    std::int32_t textLayers = 1;
    std::int32_t mels = 80;

    // The real dimensions of a published size: "tiny", "base", "small", "medium" (each also ".en"),
    // "large-v2", "large-v3", "large-v3-turbo". Nothing for another name.
    static std::optional<WhisperModelSize> named(std::string_view name);
};

// IEEE half precision of a small finite value, rounded to nearest even: the bits ggml files store.
std::uint16_t toHalf(float value);

// Writes the model to `path` (through "<path>.partial"); the same size and seed give the same bytes.
// Fails with a sentence when the file cannot be written.
brisko::Result<void, std::string> writeWhisperModel(const std::string& path, const WhisperModelSize& size = {},
                                                    std::uint64_t seed = 1);

} // namespace testsupport
