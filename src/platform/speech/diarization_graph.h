#pragma once
// The diarization networks' layers as ggml graph pieces, and a runner that computes a graph on the
// processor. Internal to the speech library: nothing outside it sees ggml.
//
// Layout: ggml counts axes innermost first, so a PyTorch tensor (N, C, T) is a ggml tensor with
// ne = {T, C, N}, the same bytes. Convolutions and norms work on time-innermost tensors ({T, C, N});
// the LSTM and the linear layers on feature-innermost ones ({C, T, N}).

#include "platform/speech/diarization_layers.h"

#include <ggml-alloc.h>
#include <ggml-backend.h>
#include <ggml.h>

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace platform::speech::diarization::graph {

struct LstmTensors {
    ggml_tensor* weightInput;  // {I, 4H}
    ggml_tensor* weightHidden; // {H, 4H}
    ggml_tensor* biasInput;    // {4H}
    ggml_tensor* biasHidden;   // {4H}
};

struct ConvTensors {
    ggml_tensor* weight; // {kw, kh, in, out}
    ggml_tensor* scale;  // {out}
    ggml_tensor* shift;  // {out}
};

struct BlockTensors {
    ConvTensors first;
    ConvTensors second;
    std::optional<ConvTensors> shortcut;
    int stride = 1;
};

// x {T, C, N}, w {K, C, O} → {(T − K) / stride + 1, O, N}; no padding; a bias {O} per output channel
// when given.
ggml_tensor* conv1d(ggml_context* ctx, ggml_tensor* x, ggml_tensor* w, int stride, ggml_tensor* bias = nullptr);
// x {T, C, N} plus a bias {C} per channel.
ggml_tensor* addChannelBias(ggml_context* ctx, ggml_tensor* x, ggml_tensor* bias);
// x {T, C, N} → {(T − size) / size + 1, C, N}.
ggml_tensor* maxPool(ggml_context* ctx, ggml_tensor* x, int size);
// x {T, C, N}, weight and bias {C}.
ggml_tensor* instanceNorm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* weight, ggml_tensor* bias);
// x {I, T, N} → {2H, T, N}.
ggml_tensor* biLstm(ggml_context* ctx, ggml_tensor* x, const LstmTensors& forward, const LstmTensors& backward);
// x {I, …}, w {I, O}, b {O} → {O, …}.
ggml_tensor* linear(ggml_context* ctx, ggml_tensor* x, ggml_tensor* w, ggml_tensor* b);
// Over the innermost axis.
ggml_tensor* logSoftmax(ggml_context* ctx, ggml_tensor* x);
// x {W, H, C, N}; a kernel of odd size padded to keep the size at stride 1; then the folded norm, plus
// `residual` (the output's shape) when given, then ReLU when asked. One node.
ggml_tensor* normalizedConv2d(ggml_context* ctx, ggml_tensor* x, const ConvTensors& conv, int stride,
                              ggml_tensor* residual = nullptr, bool relu = false);
ggml_tensor* residualBlock(ggml_context* ctx, ggml_tensor* x, const BlockTensors& block);
// The segmentation network's activation between layers.
ggml_tensor* leakyRelu(ggml_context* ctx, ggml_tensor* x);
// audio {S, N} → {frames, bins, 1, N}: each item's filter banks (as filterBanks gives them) with the
// bins as rows, each bin's mean over the frames removed: the embedding network's input.
ggml_tensor* centredFilterBanks(ggml_context* ctx, ggml_tensor* audio, int bins);
// features {W, H, C, N}, weights {W, V, N} → {2·H·C, V, N}: per item and weighting, the weighted mean of
// each row (c, h) over the frames, then the rows' weighted standard deviations (pyannote's statistics
// pooling, unbiased by the weights' reliability).
ggml_tensor* weightedStatistics(ggml_context* ctx, ggml_tensor* features, ggml_tensor* weights);

// Kaldi-style log mel filter banks frame by frame, as filterBanks describes them; the tables are made
// once per bin count.
class FilterBank {
public:
    static constexpr std::size_t frameLength = 400; // 25 ms
    static constexpr std::size_t frameShift = 160;  // 10 ms

    static const FilterBank& forBins(int bins);
    static std::size_t frames(std::size_t samples)
    {
        return samples < frameLength ? 0 : 1 + (samples - frameLength) / frameShift;
    }
    int bins() const { return m_bins; }
    // The frame of the frameLength samples at `samples`: bin b's value at out[b × stride].
    void frame(const float* samples, float* out, std::size_t stride) const;

    explicit FilterBank(int bins);

private:
    int m_bins;
    std::vector<double> m_window;
    std::vector<double> m_cos, m_sin; // twiddles of the transform
    std::vector<std::uint32_t> m_reversed;
    std::vector<std::size_t> m_firstBin; // each filter's nonzero spectrum bins, and their weights
    std::vector<std::vector<double>> m_weights;
};

// A graph allocator and a CPU back end kept across computations, so that a run of graphs of one shape
// reuses their memory instead of taking and touching it afresh for each.
class Workspace {
public:
    Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace();

    ggml_gallocr* allocator() const { return m_allocator; }
    ggml_backend* backend() const { return m_backend; }

private:
    ggml_gallocr* m_allocator = nullptr;
    ggml_backend* m_backend = nullptr;
};

// Thrown by Runner::compute when its stop token ended the computation.
struct Cancelled {};

// Memory for one computation: constants (inputs and weights) are held in a context of their own with
// their values; the graph's intermediate tensors are placed by ggml's allocator when computed.
class Runner {
public:
    // Room for `constants` tensors holding `constantBytes` in all, and a graph of up to `nodes` nodes.
    Runner(std::size_t constants, std::size_t constantBytes, std::size_t nodes = 4096);
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    ~Runner();

    // A constant tensor with the values of `tensor` (its shape reversed into ggml's order).
    ggml_tensor* constant(const Tensor& tensor);
    ggml_tensor* constant(std::span<const float> values, std::span<const std::int64_t> ggmlShape);
    ggml_context* context() const { return m_graph; }
    // Computes `output` and returns its `rank` innermost axes in PyTorch order. Throws std::bad_alloc
    // when memory runs out and std::runtime_error when the engine fails; the library's entry points
    // turn both into errors.
    // A stop requested through `stop` ends the computation between two nodes with Cancelled.
    // A workspace, when given, lends its memory and back end.
    Tensor compute(ggml_tensor* output, int rank, int threads, const std::stop_token* stop = nullptr,
                   Workspace* workspace = nullptr);

private:
    ggml_context* m_constants = nullptr;
    ggml_context* m_graph = nullptr;
    std::size_t m_nodes;
};

} // namespace platform::speech::diarization::graph
