#pragma once
// Writers of tiny random-weight speech models in the engine's real file formats, for tests and
// benchmarks: the weights are nonsense, the structure is the real one, so the engine loads and runs
// them. The same seed writes the same bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The shape of a Parakeet TDT model. tiny() is small enough to write and run in milliseconds; real()
// is Parakeet TDT 0.6B v2's (about 1.2 GB at 16-bit weights).
struct ParakeetDimensions {
    std::int32_t vocab = 0;            // SentencePiece pieces (the blank comes after them)
    std::int32_t audioContext = 0;     // mel frames the encoder takes in one pass
    std::int32_t state = 0;            // encoder width
    std::int32_t heads = 0;
    std::int32_t layers = 0;
    std::int32_t mels = 0;
    std::int32_t fft = 0;
    std::int32_t window = 0;           // samples of the analysis window, at most fft
    std::int32_t subsampling = 8;
    std::int32_t subsamplingChannels = 0;
    std::int32_t convKernel = 0;
    std::int32_t predictionWidth = 0;
    std::int32_t predictionLayers = 0;
    std::int32_t durations = 0;        // TDT durations 0, 1, … durations-1 frames
    std::int32_t maxTokensPerFrame = 0;
    bool halfPrecision = false;        // 16-bit float matrices, as the converter writes them

    static ParakeetDimensions tiny();
    static ParakeetDimensions real();
};

// The vocabulary a written Parakeet model spells its pieces with, in id order: "<unk>", then distinct
// pieces of letters, the odd ones led by the U+2581 word marker.
std::vector<std::string> parakeetPieces(const ParakeetDimensions& dimensions);

// Writes a Parakeet TDT model (ggml) to path; throws std::runtime_error when the file cannot be written.
void writeParakeetModel(const std::string& path, const ParakeetDimensions& dimensions = ParakeetDimensions::tiny(),
                        std::uint32_t seed = 1);

// Writes a Silero voice activity model (ggml, 16 kHz, 512-sample window). The engine fixes Silero's
// layer widths, so the tiny model and the real one are the same size (about 0.6 MB); its STFT basis is
// the real one, the learned weights random. Throws std::runtime_error when the file cannot be written.
void writeSileroVadModel(const std::string& path, std::uint32_t seed = 1);

} // namespace testsupport
