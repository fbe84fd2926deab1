#include "platform/speech/diarization_graph.h"

#include <ggml-cpu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
    for (std::int64_t job = ith; job < 2 * N; job += nth) {
        const std::int64_t n = job / 2;
        const int direction = static_cast<int>(job % 2);
        const auto* w = static_cast<const float*>(hidden[direction]->data);
        std::fill(h.begin(), h.end(), 0.0F);
        std::fill(c.begin(), c.end(), 0.0F);
        for (std::int64_t step = 0; step < T; ++step) {
            const std::int64_t t = direction == 0 ? step : T - 1 - step;
            const auto* in = reinterpret_cast<const float*>(static_cast<const char*>(gates[direction]->data) +
                                                           t * gates[direction]->nb[1] + n * gates[direction]->nb[2]);
            for (std::int64_t r = 0; r < 4 * H; ++r) {
                const float* row = w + r * H;
                float sum = in[r];
                for (std::int64_t k = 0; k < H; ++k) {
                    sum += row[k] * h[static_cast<std::size_t>(k)];
                }
                g[static_cast<std::size_t>(r)] = sum;
            }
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

ggml_tensor* conv1d(ggml_context* ctx, ggml_tensor* x, ggml_tensor* w, int stride)
{
    // {C·K, T', N}: each output frame's window of every input channel, kernel-innermost like w.
    ggml_tensor* columns = ggml_im2col(ctx, w, x, stride, 0, 0, 0, 1, 0, false, GGML_TYPE_F32);
    const std::int64_t frames = columns->ne[1];
    const std::int64_t batch = columns->ne[2];
    ggml_tensor* product = ggml_mul_mat(ctx, ggml_reshape_2d(ctx, columns, columns->ne[0], frames * batch),
                                        ggml_reshape_2d(ctx, w, w->ne[0] * w->ne[1], w->ne[2])); // {T'·N, O}
    product = ggml_reshape_3d(ctx, product, frames, batch, w->ne[2]);
    return ggml_cont(ctx, ggml_permute(ctx, product, 0, 2, 1, 3)); // {T', O, N}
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

ggml_tensor* normalizedConv2d(ggml_context* ctx, ggml_tensor* x, const ConvTensors& conv, int stride)
{
    ggml_tensor* w = conv.weight;
    const int padW = static_cast<int>(w->ne[0] / 2);
    const int padH = static_cast<int>(w->ne[1] / 2);
    // {C·kh·kw, W', H', N}
    ggml_tensor* columns = ggml_im2col(ctx, w, x, stride, stride, padW, padH, 1, 1, true, GGML_TYPE_F32);
    const std::int64_t width = columns->ne[1];
    const std::int64_t height = columns->ne[2];
    const std::int64_t batch = columns->ne[3];
    ggml_tensor* product =
        ggml_mul_mat(ctx, ggml_reshape_2d(ctx, columns, columns->ne[0], width * height * batch),
                     ggml_reshape_2d(ctx, w, w->ne[0] * w->ne[1] * w->ne[2], w->ne[3])); // {W'·H'·N, O}
    product = ggml_reshape_4d(ctx, product, width, height, batch, w->ne[3]);
    product = ggml_cont(ctx, ggml_permute(ctx, product, 0, 1, 3, 2)); // {W', H', O, N}
    return ggml_add(ctx, ggml_mul(ctx, product, perChannel(ctx, conv.scale, 2)), perChannel(ctx, conv.shift, 2));
}

ggml_tensor* residualBlock(ggml_context* ctx, ggml_tensor* x, const BlockTensors& block)
{
    ggml_tensor* out = ggml_relu(ctx, normalizedConv2d(ctx, x, block.first, block.stride));
    out = normalizedConv2d(ctx, out, block.second, 1);
    ggml_tensor* shortcut = block.shortcut ? normalizedConv2d(ctx, x, *block.shortcut, block.stride) : x;
    return ggml_relu(ctx, ggml_add(ctx, out, shortcut));
}

ggml_tensor* leakyRelu(ggml_context* ctx, ggml_tensor* x)
{
    return ggml_leaky_relu(ctx, x, leakySlope, false);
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

Tensor Runner::compute(ggml_tensor* output, int rank, int threads, const std::stop_token* stop)
{
    if (!ggml_is_contiguous(output)) {
        output = ggml_cont(m_graph, output);
    }
    ggml_set_output(output);
    ggml_cgraph* graph = ggml_new_graph_custom(m_graph, m_nodes, false);
    ggml_build_forward_expand(graph, output);
    std::unique_ptr<ggml_gallocr, decltype(&ggml_gallocr_free)> allocator(ggml_gallocr_new(ggml_backend_cpu_buffer_type()),
                                                                          ggml_gallocr_free);
    if (!ggml_gallocr_alloc_graph(allocator.get(), graph)) {
        throw std::bad_alloc();
    }
    std::unique_ptr<ggml_backend, decltype(&ggml_backend_free)> backend(ggml_backend_cpu_init(), ggml_backend_free);
    ggml_backend_cpu_set_n_threads(backend.get(), std::max(1, threads));
    if (stop != nullptr) {
        ggml_backend_cpu_set_abort_callback(
            backend.get(), [](void* data) { return static_cast<const std::stop_token*>(data)->stop_requested(); },
            const_cast<std::stop_token*>(stop));
    }
    const ggml_status status = ggml_backend_graph_compute(backend.get(), graph);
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
