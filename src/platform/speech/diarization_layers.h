#pragma once
// The layers of the two diarization networks, each runnable on its own over the engine's ggml: the
// segmentation network (a SincNet front end, a bidirectional LSTM, linear layers and a powerset
// classifier) and the speaker-embedding network (Kaldi-style filter banks into a ResNet). The whole
// networks are built from the same pieces; these single-layer entry points exist so that each piece
// can be held against a plain reference. CPU only; pure.

#include "base/result.h"
#include "platform/speech/speech_engine.h"

#include <array>
#include <optional>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::speech::diarization {

// A dense block of numbers in row-major order, its shape written outermost first (batch, channels,
// time): the order PyTorch reports, so a checkpoint's tensors read straight into it.
struct Tensor {
    std::vector<std::int64_t> shape;
    std::vector<float> values;

    std::int64_t size(std::size_t axis) const { return shape.at(axis); }
};

// One direction of an LSTM layer, the weights as PyTorch keeps them: gates in the order input, forget,
// cell, output. weightInput (4H, I), weightHidden (4H, H), both biases (4H).
struct LstmDirection {
    Tensor weightInput;
    Tensor weightHidden;
    Tensor biasInput;
    Tensor biasHidden;
};

// A convolution with its batch normalisation folded to a scale and a shift per output channel.
struct NormalizedConv2d {
    Tensor weight; // (out, in, kh, kw)
    Tensor scale;  // (out): gamma / sqrt(running variance + eps)
    Tensor shift;  // (out): beta − running mean × scale
};

// A ResNet basic block: conv 3×3 (stride), norm, ReLU, conv 3×3, norm; the shortcut is the input, or a
// 1×1 convolution with its norm when the stride or the channel count changes; ReLU of the sum.
struct ResidualBlock {
    NormalizedConv2d first;
    NormalizedConv2d second;
    std::optional<NormalizedConv2d> shortcut;
    int stride = 1;
};

// Shapes must fit together as each line says (a mismatch is a programming error and stops the
// process); an error comes back only when memory runs out or the engine fails.
using LayerResult = brisko::Result<Tensor, Error>;

// input (N, C, T), weight (O, C, K), no padding, no bias → (N, O, (T − K) / stride + 1).
NALTO_SPEECH_API LayerResult conv1d(const Tensor& input, const Tensor& weight, int stride, int threads);
// Max pooling over time with window and stride `size`: (N, C, T) → (N, C, (T − size) / size + 1).
NALTO_SPEECH_API LayerResult maxPool1d(const Tensor& input, int size, int threads);
// Each channel of each batch item normalised over time (biased variance, eps 1e-5), then scaled and
// shifted by its channel's weight and bias: (N, C, T), weight (C), bias (C) → (N, C, T).
NALTO_SPEECH_API LayerResult instanceNorm(const Tensor& input, const Tensor& weight, const Tensor& bias, int threads);
// A bidirectional LSTM layer from zero states: (N, T, I) → (N, T, 2H), the forward direction's output
// first in each frame, then the backward one's.
NALTO_SPEECH_API LayerResult biLstm(const Tensor& input, const LstmDirection& forward, const LstmDirection& backward,
                                    int threads);
// x·Wᵀ + b over the last axis: (…, I), weight (O, I), bias (O) → (…, O).
NALTO_SPEECH_API LayerResult linear(const Tensor& input, const Tensor& weight, const Tensor& bias, int threads);
// The logarithm of the softmax over the last axis.
NALTO_SPEECH_API LayerResult logSoftmax(const Tensor& input, int threads);
// One residual block: (N, C, H, W) → (N, C', H / stride, W / stride) (rounded up).
NALTO_SPEECH_API LayerResult residualBlock(const Tensor& input, const ResidualBlock& block, int threads);

// The segmentation network's classes: every set of at most two of three local speakers, in the order
// {}, {1}, {2}, {3}, {1, 2}, {1, 3}, {2, 3}.
inline constexpr int localSpeakers = 3;
inline constexpr int powersetClasses = 7;
// Each frame's most likely class as the speakers it holds: scores (T, 7) → T rows of 0/1 per local speaker.
NALTO_SPEECH_API std::vector<std::array<float, localSpeakers>> powersetActivity(const Tensor& scores);

// Kaldi-style log mel filter banks of 16 kHz samples in [-1, 1]: the samples scaled to 16-bit range,
// frames of 400 samples every 160 (only whole frames), each frame's mean removed, pre-emphasis 0.97,
// a Hamming window, a 512-point power spectrum, `bins` triangular mel filters from 20 Hz to 8 kHz, the
// logarithm floored at the float epsilon. No dither, no energy. (frames, bins).
NALTO_SPEECH_API Tensor filterBanks(std::span<const float> samples16kMono, int bins);

} // namespace platform::speech::diarization
