#pragma once
// The two diarization networks loaded from their published ONNX exports (diarization_onnx.h), or from
// GGUF files of tools/convert-diarization (told apart by the file's first bytes): the segmentation
// network (who of up to three local speakers talks in each frame of a 10-second window) and the
// speaker-embedding network (one vector per voice of a window). The loader checks the file's kind, its
// hyper-parameters and every tensor's name and shape before anything runs, and refuses a mismatch with a
// typed error.
// Move-only; one loaded model may serve several threads at once (each call builds its own graph).

#include "base/result.h"
#include "platform/speech/diarization_layers.h"
#include "platform/speech/speech_engine.h"

#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace platform::speech::diarization {

struct LoadedWeights; // the file's tensors in a ggml context of their own

// One window's audio and the weightings of its voices, for EmbeddingModel::embeddings.
struct EmbeddingWindow {
    std::span<const float> audio;
    std::vector<std::vector<float>> weightings;
};

class NALTO_SPEECH_API SegmentationModel {
public:
    static brisko::Result<SegmentationModel, Error> load(const std::string& path);

    SegmentationModel(SegmentationModel&&) noexcept;
    SegmentationModel& operator=(SegmentationModel&&) noexcept;
    ~SegmentationModel();

    // The samples one window holds, the frames the network gives for it, and the samples between
    // the starts of two frames.
    int windowSamples() const;
    int framesPerWindow() const;
    int frameStep() const;
    // The samples that one frame's output depends on; frame i starts at sample i × frameStep().
    int receptiveField() const;

    // `windows` holds whole windows of windowSamples() samples each: (windows, frames, 7) powerset
    // log-probabilities. Any number of windows; they are computed a few at a time, in bounded memory.
    // A stop ends the call with an error of kind cancelled.
    brisko::Result<Tensor, Error> scores(std::span<const float> windows, int threads, std::stop_token stop = {}) const;

private:
    explicit SegmentationModel(std::unique_ptr<LoadedWeights> weights);
    std::unique_ptr<LoadedWeights> m_weights;
};

class NALTO_SPEECH_API EmbeddingModel {
public:
    static brisko::Result<EmbeddingModel, Error> load(const std::string& path);

    EmbeddingModel(EmbeddingModel&&) noexcept;
    EmbeddingModel& operator=(EmbeddingModel&&) noexcept;
    ~EmbeddingModel();

    int dimension() const;

    // The embeddings of one window's voices: the window's filter banks (mean removed over time) run
    // through the ResNet once, then each weighting (one weight per segmentation frame, stretched to
    // the ResNet's frames by the nearest frame) gives the weighted mean and standard deviation of
    // its features, which the last layer turns into that voice's embedding: (weightings, dimension).
    brisko::Result<Tensor, Error> embeddings(std::span<const float> window, const std::vector<std::vector<float>>& weightings,
                                             int threads, std::stop_token stop = {}) const;
    // The same for several windows of one length, computed a few at a time through one ResNet graph each
    // (the windows' voices share their window's pass): one (weightings, dimension) tensor per window; a
    // window without weightings costs nothing and gives (0, dimension).
    brisko::Result<std::vector<Tensor>, Error> embeddings(std::span<const EmbeddingWindow> windows, int threads,
                                                         std::stop_token stop = {}) const;

private:
    explicit EmbeddingModel(std::unique_ptr<LoadedWeights> weights);
    std::unique_ptr<LoadedWeights> m_weights;
};

} // namespace platform::speech::diarization
