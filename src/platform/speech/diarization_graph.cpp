#include "platform/speech/diarization_graph.h"

#include "platform/speech/diarization_kernels.h"

#include <ggml-cpu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace platform::speech::diarization::graph {

namespace {

// PyTorch's default for InstanceNorm1d.
constexpr float instanceNormEps = 1e-5F;
// PyTorch's default negative slope of leaky_relu, used by the segmentation network.
constexpr float leakySlope = 0.01F;

ggml_tensor* perChannel(ggml_context* ctx, ggml_tensor* values, int axis)
{
    // {C} as {1, C} or {1, 1, C} so that it repeats over the axes inside the channel axis.
    if (axis == 1) {
        return ggml_reshape_2d(ctx, values, 1, values->ne[0]);
    }
    return ggml_reshape_3d(ctx, values, 1, 1, values->ne[0]);
}

float sigmoid(float x)
{
    return 1.0F / (1.0F + std::exp(-x));
}

// The recurrence of both directions of an LSTM layer. The input projections (with both biases) are
// already in src[0] (forward) and src[1] (backward), {4H, T, N}; src[2] and src[3] are the hidden
// weights {H, 4H}. Each (batch item, direction) pair is one job; threads take jobs in turn.
void lstmRecurrence(ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* gates[2] = {dst->src[0], dst->src[1]};
    const ggml_tensor* hidden[2] = {dst->src[2], dst->src[3]};
    const std::int64_t H = hidden[0]->ne[0];
    const std::int64_t T = gates[0]->ne[1];
    const std::int64_t N = gates[0]->ne[2];
    std::vector<float> h(static_cast<std::size_t>(H));
    std::vector<float> c(static_cast<std::size_t>(H));
    std::vector<float> g(static_cast<std::size_t>(4 * H));
    // The hidden weights column by column, so that each step is a sum of columns scaled by the state.
    std::vector<float> columns(static_cast<std::size_t>(4 * H * H));
    int transposed = -1;
    for (std::int64_t job = ith; job < 2 * N; job += nth) {
        const std::int64_t n = job / 2;
        const int direction = static_cast<int>(job % 2);
        if (transposed != direction) {
            const auto* w = static_cast<const float*>(hidden[direction]->data);
            for (std::int64_t r = 0; r < 4 * H; ++r) {
                for (std::int64_t k = 0; k < H; ++k) {
                    columns[static_cast<std::size_t>(k * 4 * H + r)] = w[r * H + k];
                }
            }
            transposed = direction;
        }
        std::fill(h.begin(), h.end(), 0.0F);
        std::fill(c.begin(), c.end(), 0.0F);
        for (std::int64_t step = 0; step < T; ++step) {
            const std::int64_t t = direction == 0 ? step : T - 1 - step;
            const auto* in = reinterpret_cast<const float*>(static_cast<const char*>(gates[direction]->data) +
                                                           t * gates[direction]->nb[1] + n * gates[direction]->nb[2]);
            kernels::columnProduct(columns.data(), h.data(), in, g.data(), 4 * H, H);
            auto* out = reinterpret_cast<float*>(static_cast<char*>(dst->data) + t * dst->nb[1] + n * dst->nb[2]) +
                        direction * H;
            for (std::int64_t k = 0; k < H; ++k) {
                const auto i = static_cast<std::size_t>(k);
                const float input = sigmoid(g[i]);
                const float forget = sigmoid(g[i + H]);
                const float cell = std::tanh(g[i + 2 * H]);
                const float output = sigmoid(g[i + 3 * H]);
                c[i] = forget * c[i] + input * cell;
                h[i] = output * std::tanh(c[i]);
                out[k] = h[i];
            }
        }
    }
}

// What a convolution node holds beside its tensors, packed into its user data.
enum ConvFlags : std::uintptr_t {
    convRelu = 1,
    convScale = 2,
    convShift = 4,
    convResidual = 8,
    convOneDimensional = 16,
    convStrideShift = 5, // the stride in the bits above
};

// src: x, weight, then scale, shift and residual as the flags say. A one-dimensional node reads x
// {T, C, N} and w {K, C, O} as images one row high.
void convolveNode(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto flags = reinterpret_cast<std::uintptr_t>(userdata);
    const ggml_tensor* x = dst->src[0];
    const ggml_tensor* w = dst->src[1];
    int next = 2;
    auto source = [&](std::uintptr_t flag) -> const float* {
        return (flags & flag) != 0 ? static_cast<const float*>(dst->src[next++]->data) : nullptr;
    };
    const float* scale = source(convScale);
    const float* shift = source(convShift);
    const float* residual = source(convResidual);
    kernels::ConvShape shape;
    shape.stride = static_cast<int>(flags >> convStrideShift);
    if ((flags & convOneDimensional) != 0) {
        shape.width = x->ne[0];
        shape.height = 1;
        shape.channels = x->ne[1];
        shape.batch = x->ne[2];
        shape.kernelWidth = static_cast<int>(w->ne[0]);
        shape.outWidth = dst->ne[0];
        shape.outHeight = 1;
        shape.outChannels = dst->ne[1];
    } else {
        shape.width = x->ne[0];
        shape.height = x->ne[1];
        shape.channels = x->ne[2];
        shape.batch = x->ne[3];
        shape.kernelWidth = static_cast<int>(w->ne[0]);
        shape.kernelHeight = static_cast<int>(w->ne[1]);
        shape.padWidth = shape.kernelWidth / 2;
        shape.padHeight = shape.kernelHeight / 2;
        shape.outWidth = dst->ne[0];
        shape.outHeight = dst->ne[1];
        shape.outChannels = dst->ne[2];
    }
    kernels::convolve(shape, static_cast<const float*>(x->data), static_cast<const float*>(w->data), scale, shift,
                      residual, (flags & convRelu) != 0, static_cast<float*>(dst->data), ith, nth);
}

ggml_tensor* contiguous(ggml_context* ctx, ggml_tensor* x)
{
    return ggml_is_contiguous(x) ? x : ggml_cont(ctx, x);
}

// Each item's frames split among the threads in contiguous runs; the output {frames, bins, 1, N}.
void filterBankNode(ggml_tensor* dst, const ggml_tensor* audio, int ith, int nth, void*)
{
    const std::int64_t frames = dst->ne[0];
    const auto bins = static_cast<int>(dst->ne[1]);
    const FilterBank& bank = FilterBank::forBins(bins);
    const std::int64_t total = frames * dst->ne[3];
    const std::int64_t begin = total * ith / nth;
    const std::int64_t end = total * (ith + 1) / nth;
    for (std::int64_t job = begin; job < end; ++job) {
        const std::int64_t n = job / frames;
        const std::int64_t f = job % frames;
        const auto* samples = reinterpret_cast<const float*>(static_cast<const char*>(audio->data) + n * audio->nb[1]) +
                              f * static_cast<std::int64_t>(FilterBank::frameShift);
        auto* out = reinterpret_cast<float*>(static_cast<char*>(dst->data) + n * dst->nb[3]) + f;
        bank.frame(samples, out, static_cast<std::size_t>(frames));
    }
}

// src[0] features {W, H, C, N}, src[1] weights {W, V, N}; dst {2·H·C, V, N}. Rows split among threads.
void statisticsNode(ggml_tensor* dst, int ith, int nth, void*)
{
    const ggml_tensor* features = dst->src[0];
    const ggml_tensor* weights = dst->src[1];
    const std::int64_t frames = features->ne[0];
    const std::int64_t rows = features->ne[1] * features->ne[2];
    const std::int64_t voices = weights->ne[1];
    const std::int64_t total = features->ne[3] * voices * rows;
    const std::int64_t begin = total * ith / nth;
    const std::int64_t end = total * (ith + 1) / nth;
    std::int64_t current = -1;
    double sum = 0, squares = 0;
    for (std::int64_t job = begin; job < end; ++job) {
        const std::int64_t pair = job / rows; // n · voices + v
        const std::int64_t row = job % rows;
        const std::int64_t n = pair / voices;
        const auto* w = static_cast<const float*>(weights->data) + pair * frames;
        if (pair != current) {
            sum = 0;
            squares = 0;
            for (std::int64_t j = 0; j < frames; ++j) {
                sum += w[j];
                squares += double(w[j]) * w[j];
            }
            sum += 1e-8;
            current = pair;
        }
        const auto* values = static_cast<const float*>(features->data) + (n * rows + row) * frames;
        double mean = 0;
        for (std::int64_t j = 0; j < frames; ++j) {
            mean += values[j] * double(w[j]);
        }
        mean /= sum;
        double variance = 0;
        for (std::int64_t j = 0; j < frames; ++j) {
            variance += (values[j] - mean) * (values[j] - mean) * w[j];
        }
        variance /= sum - squares / sum + 1e-8;
        auto* out = static_cast<float*>(dst->data) + pair * 2 * rows;
        out[row] = static_cast<float>(mean);
        out[rows + row] = static_cast<float>(std::sqrt(std::max(0.0, variance)));
    }
}

void logSoftmaxRows(ggml_tensor* dst, const ggml_tensor* a, int ith, int nth, void*)
{
    const std::int64_t width = a->ne[0];
    const std::int64_t rows = ggml_nrows(a);
    for (std::int64_t row = ith; row < rows; row += nth) {
        const auto* in = static_cast<const float*>(a->data) + row * width;
        auto* out = static_cast<float*>(dst->data) + row * width;
        const float top = *std::max_element(in, in + width);
        double sum = 0;
        for (std::int64_t i = 0; i < width; ++i) {
            sum += std::exp(double(in[i]) - top);
        }
        const auto shift = static_cast<float>(top + std::log(sum));
        for (std::int64_t i = 0; i < width; ++i) {
            out[i] = in[i] - shift;
        }
    }
}

} // namespace

ggml_tensor* conv1d(ggml_context* ctx, ggml_tensor* x, ggml_tensor* w, int stride, ggml_tensor* bias)
{
    x = contiguous(ctx, x);
    std::vector<ggml_tensor*> args = {x, w};
    std::uintptr_t flags = convOneDimensional | (std::uintptr_t(stride) << convStrideShift);
    if (bias != nullptr) {
        args.push_back(bias);
        flags |= convShift;
    }
    return ggml_custom_4d(ctx, GGML_TYPE_F32, (x->ne[0] - w->ne[0]) / stride + 1, w->ne[2], x->ne[2], 1, args.data(),
                          static_cast<int>(args.size()), convolveNode, GGML_N_TASKS_MAX,
                          reinterpret_cast<void*>(flags));
}

ggml_tensor* addChannelBias(ggml_context* ctx, ggml_tensor* x, ggml_tensor* bias)
{
    return ggml_add(ctx, x, perChannel(ctx, bias, 1));
}

ggml_tensor* maxPool(ggml_context* ctx, ggml_tensor* x, int size)
{
    return ggml_pool_1d(ctx, x, GGML_OP_POOL_MAX, size, size, 0);
}

ggml_tensor* instanceNorm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* weight, ggml_tensor* bias)
{
    ggml_tensor* normed = ggml_norm(ctx, x, instanceNormEps);
    return ggml_add(ctx, ggml_mul(ctx, normed, perChannel(ctx, weight, 1)), perChannel(ctx, bias, 1));
}

ggml_tensor* biLstm(ggml_context* ctx, ggml_tensor* x, const LstmTensors& forward, const LstmTensors& backward)
{
    auto project = [&](const LstmTensors& direction) {
        ggml_tensor* gates = ggml_mul_mat(ctx, direction.weightInput, x); // {4H, T, N}
        return ggml_add(ctx, ggml_add(ctx, gates, direction.biasInput), direction.biasHidden);
    };
    ggml_tensor* args[] = {project(forward), project(backward), forward.weightHidden, backward.weightHidden};
    const std::int64_t hidden = forward.weightHidden->ne[0];
    return ggml_custom_4d(ctx, GGML_TYPE_F32, 2 * hidden, x->ne[1], x->ne[2], 1, args, 4, lstmRecurrence,
                          GGML_N_TASKS_MAX, nullptr);
}

ggml_tensor* linear(ggml_context* ctx, ggml_tensor* x, ggml_tensor* w, ggml_tensor* b)
{
    return ggml_add(ctx, ggml_mul_mat(ctx, w, x), b);
}

ggml_tensor* logSoftmax(ggml_context* ctx, ggml_tensor* x)
{
    return ggml_map_custom1(ctx, ggml_cont(ctx, x), logSoftmaxRows, GGML_N_TASKS_MAX, nullptr);
}

ggml_tensor* normalizedConv2d(ggml_context* ctx, ggml_tensor* x, const ConvTensors& conv, int stride,
                              ggml_tensor* residual, bool relu)
{
    x = contiguous(ctx, x);
    ggml_tensor* w = conv.weight;
    std::vector<ggml_tensor*> args = {x, w, conv.scale, conv.shift};
    std::uintptr_t flags = convScale | convShift | (std::uintptr_t(stride) << convStrideShift) | (relu ? convRelu : 0);
    if (residual != nullptr) {
        args.push_back(contiguous(ctx, residual));
        flags |= convResidual;
    }
    const std::int64_t width = (x->ne[0] + 2 * (w->ne[0] / 2) - w->ne[0]) / stride + 1;
    const std::int64_t height = (x->ne[1] + 2 * (w->ne[1] / 2) - w->ne[1]) / stride + 1;
    return ggml_custom_4d(ctx, GGML_TYPE_F32, width, height, w->ne[3], x->ne[3], args.data(),
                          static_cast<int>(args.size()), convolveNode, GGML_N_TASKS_MAX,
                          reinterpret_cast<void*>(flags));
}

ggml_tensor* residualBlock(ggml_context* ctx, ggml_tensor* x, const BlockTensors& block)
{
    ggml_tensor* out = normalizedConv2d(ctx, x, block.first, block.stride, nullptr, true);
    ggml_tensor* shortcut = block.shortcut ? normalizedConv2d(ctx, x, *block.shortcut, block.stride) : x;
    return normalizedConv2d(ctx, out, block.second, 1, shortcut, true);
}

ggml_tensor* leakyRelu(ggml_context* ctx, ggml_tensor* x)
{
    return ggml_leaky_relu(ctx, x, leakySlope, false);
}

ggml_tensor* centredFilterBanks(ggml_context* ctx, ggml_tensor* audio, int bins)
{
    audio = contiguous(ctx, audio);
    const auto frames = static_cast<std::int64_t>(FilterBank::frames(static_cast<std::size_t>(audio->ne[0])));
    ggml_tensor* args[] = {audio};
    ggml_tensor* banks = ggml_custom_4d(ctx, GGML_TYPE_F32, frames, bins, 1, audio->ne[1], args, 1,
                                        [](ggml_tensor* dst, int ith, int nth, void* userdata) {
                                            filterBankNode(dst, dst->src[0], ith, nth, userdata);
                                        },
                                        GGML_N_TASKS_MAX, nullptr);
    return ggml_sub(ctx, banks, ggml_mean(ctx, banks));
}

ggml_tensor* weightedStatistics(ggml_context* ctx, ggml_tensor* features, ggml_tensor* weights)
{
    ggml_tensor* args[] = {contiguous(ctx, features), contiguous(ctx, weights)};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, 2 * features->ne[1] * features->ne[2], weights->ne[1], features->ne[3], 1,
                          args, 2, statisticsNode, GGML_N_TASKS_MAX, nullptr);
}

const FilterBank& FilterBank::forBins(int bins)
{
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<FilterBank>> banks;
    const std::lock_guard lock(mutex);
    auto& bank = banks[bins];
    if (!bank) {
        bank = std::make_unique<FilterBank>(bins);
    }
    return *bank;
}

namespace {

constexpr std::size_t fftSize = 512;
constexpr std::size_t spectrumSize = fftSize / 2 + 1;

double melScale(double hz)
{
    return 1127.0 * std::log(1.0 + hz / 700.0);
}

} // namespace

FilterBank::FilterBank(int bins) : m_bins(bins)
{
    constexpr double sampleRate = 16000;
    constexpr double lowHz = 20;
    // Triangular filters, equally spaced on the mel scale between 20 Hz and the Nyquist frequency; the
    // spectrum's last bin (Nyquist) takes no part.
    const double melLow = melScale(lowHz);
    const double melHigh = melScale(sampleRate / 2);
    const double melDelta = (melHigh - melLow) / (bins + 1);
    for (int bin = 0; bin < bins; ++bin) {
        const double left = melLow + bin * melDelta;
        const double center = left + melDelta;
        const double right = center + melDelta;
        std::vector<double> weights;
        std::size_t first = 0;
        for (std::size_t k = 0; k + 1 < spectrumSize; ++k) {
            const double mel = melScale(sampleRate / double(fftSize) * double(k));
            const double weight = std::max(0.0, std::min((mel - left) / (center - left), (right - mel) / (right - center)));
            if (weight > 0) {
                if (weights.empty()) {
                    first = k;
                }
                weights.resize(k - first + 1, 0.0);
                weights.back() = weight;
            }
        }
        m_firstBin.push_back(first);
        m_weights.push_back(std::move(weights));
    }
    m_window.resize(frameLength);
    for (std::size_t i = 0; i < frameLength; ++i) {
        m_window[i] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(i) / double(frameLength - 1));
    }
    m_cos.resize(fftSize / 2);
    m_sin.resize(fftSize / 2);
    for (std::size_t k = 0; k < fftSize / 2; ++k) {
        m_cos[k] = std::cos(-2 * std::numbers::pi * double(k) / double(fftSize));
        m_sin[k] = std::sin(-2 * std::numbers::pi * double(k) / double(fftSize));
    }
    m_reversed.resize(fftSize);
    for (std::size_t i = 0; i < fftSize; ++i) {
        std::uint32_t r = 0;
        for (std::size_t bit = 1, mirror = fftSize / 2; bit < fftSize; bit <<= 1, mirror >>= 1) {
            r |= (i & bit) != 0 ? static_cast<std::uint32_t>(mirror) : 0U;
        }
        m_reversed[i] = r;
    }
}

void FilterBank::frame(const float* samples, float* out, std::size_t stride) const
{
    constexpr double preemphasis = 0.97;
    constexpr double sampleScale = 32768; // the samples in 16-bit range, as the filter banks were trained
    const double floor = std::numeric_limits<float>::epsilon();
    double frame[frameLength];
    double mean = 0;
    for (std::size_t i = 0; i < frameLength; ++i) {
        frame[i] = samples[i] * sampleScale;
        mean += frame[i];
    }
    mean /= double(frameLength);
    for (double& value : frame) {
        value -= mean;
    }
    for (std::size_t i = frameLength - 1; i > 0; --i) {
        frame[i] -= preemphasis * frame[i - 1];
    }
    frame[0] -= preemphasis * frame[0];
    // An iterative radix-2 transform of the windowed frame, zero-padded, in bit-reversed order.
    double re[fftSize];
    double im[fftSize] = {};
    for (std::size_t i = 0; i < fftSize; ++i) {
        const std::size_t source = m_reversed[i];
        re[i] = source < frameLength ? frame[source] * m_window[source] : 0.0;
    }
    for (std::size_t length = 2; length <= fftSize; length <<= 1) {
        const std::size_t half = length / 2;
        const std::size_t step = fftSize / length;
        for (std::size_t start = 0; start < fftSize; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const double wr = m_cos[k * step], wi = m_sin[k * step];
                const std::size_t a = start + k, b = a + half;
                const double oddRe = re[b] * wr - im[b] * wi;
                const double oddIm = re[b] * wi + im[b] * wr;
                re[b] = re[a] - oddRe;
                im[b] = im[a] - oddIm;
                re[a] += oddRe;
                im[a] += oddIm;
            }
        }
    }
    double power[spectrumSize];
    for (std::size_t k = 0; k < spectrumSize; ++k) {
        power[k] = re[k] * re[k] + im[k] * im[k];
    }
    for (int bin = 0; bin < m_bins; ++bin) {
        const auto b = static_cast<std::size_t>(bin);
        const std::vector<double>& weights = m_weights[b];
        double energy = 0;
        for (std::size_t k = 0; k < weights.size(); ++k) {
            energy += power[m_firstBin[b] + k] * weights[k];
        }
        out[b * stride] = static_cast<float>(std::log(std::max(floor, energy)));
    }
}

Workspace::Workspace()
    : m_allocator(ggml_gallocr_new(ggml_backend_cpu_buffer_type())), m_backend(ggml_backend_cpu_init())
{
    if (m_allocator == nullptr || m_backend == nullptr) {
        ggml_gallocr_free(m_allocator);
        ggml_backend_free(m_backend);
        throw std::bad_alloc();
    }
}

Workspace::~Workspace()
{
    ggml_gallocr_free(m_allocator);
    ggml_backend_free(m_backend);
}

Runner::Runner(std::size_t constants, std::size_t constantBytes, std::size_t nodes) : m_nodes(nodes)
{
    ggml_init_params constantParams{constantBytes + constants * (ggml_tensor_overhead() + GGML_MEM_ALIGN), nullptr, false};
    m_constants = ggml_init(constantParams);
    ggml_init_params graphParams{nodes * 2 * ggml_tensor_overhead() + ggml_graph_overhead_custom(nodes, false), nullptr,
                                 true};
    m_graph = ggml_init(graphParams);
    if (m_constants == nullptr || m_graph == nullptr) {
        throw std::bad_alloc();
    }
}

Runner::~Runner()
{
    ggml_free(m_graph);
    ggml_free(m_constants);
}

ggml_tensor* Runner::constant(const Tensor& tensor)
{
    std::vector<std::int64_t> shape(tensor.shape.rbegin(), tensor.shape.rend());
    return constant(tensor.values, shape);
}

ggml_tensor* Runner::constant(std::span<const float> values, std::span<const std::int64_t> ggmlShape)
{
    std::int64_t ne[4] = {1, 1, 1, 1};
    std::copy(ggmlShape.begin(), ggmlShape.end(), ne);
    ggml_tensor* tensor = ggml_new_tensor(m_constants, GGML_TYPE_F32, static_cast<int>(std::max<std::size_t>(1, ggmlShape.size())), ne);
    if (static_cast<std::size_t>(ggml_nelements(tensor)) != values.size()) {
        throw std::invalid_argument("a tensor's values do not fill its shape");
    }
    std::memcpy(tensor->data, values.data(), values.size_bytes());
    return tensor;
}

Tensor Runner::compute(ggml_tensor* output, int rank, int threads, const std::stop_token* stop, Workspace* workspace)
{
    if (!ggml_is_contiguous(output)) {
        output = ggml_cont(m_graph, output);
    }
    ggml_set_output(output);
    ggml_cgraph* graph = ggml_new_graph_custom(m_graph, m_nodes, false);
    ggml_build_forward_expand(graph, output);
    std::optional<Workspace> own;
    if (workspace == nullptr) {
        workspace = &own.emplace();
    }
    if (!ggml_gallocr_alloc_graph(workspace->allocator(), graph)) {
        throw std::bad_alloc();
    }
    ggml_backend* backend = workspace->backend();
    ggml_backend_cpu_set_n_threads(backend, std::max(1, threads));
    const ggml_abort_callback stopped = [](void* data) {
        return static_cast<const std::stop_token*>(data)->stop_requested();
    };
    ggml_backend_cpu_set_abort_callback(backend, stop == nullptr ? nullptr : stopped, const_cast<std::stop_token*>(stop));
    const ggml_status status = ggml_backend_graph_compute(backend, graph);
    if (status == GGML_STATUS_ABORTED) {
        throw Cancelled{};
    }
    if (status != GGML_STATUS_SUCCESS) {
        throw std::runtime_error("the graph could not be computed");
    }
    Tensor result;
    for (int axis = rank - 1; axis >= 0; --axis) {
        result.shape.push_back(output->ne[axis]);
    }
    result.values.resize(static_cast<std::size_t>(ggml_nelements(output)));
    std::memcpy(result.values.data(), output->data, ggml_nbytes(output));
    return result;
}

} // namespace platform::speech::diarization::graph
