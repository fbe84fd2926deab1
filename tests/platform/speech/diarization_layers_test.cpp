// Each diarization layer as computed on ggml, held against a plain C++ reference written straight from
// the layer's definition, on seeded random weights and inputs.
#include "platform/speech/diarization_layers.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace platform::speech::diarization;

namespace {

constexpr double tolerance = 1e-4;
constexpr int threads = 2;

Tensor random(std::vector<std::int64_t> shape, std::mt19937& rng, float scale = 1.0F)
{
    std::int64_t count = 1;
    for (std::int64_t size : shape) {
        count *= size;
    }
    std::uniform_real_distribution<float> uniform(-scale, scale);
    Tensor tensor{std::move(shape), std::vector<float>(static_cast<std::size_t>(count))};
    for (float& value : tensor.values) {
        value = uniform(rng);
    }
    return tensor;
}

Tensor computed(const LayerResult& result)
{
    if (!result.ok()) {
        ADD_FAILURE() << result.error().message;
        return {};
    }
    return *result;
}

// Same shape, and every value within the tolerance relative to the reference's largest magnitude (at
// least 1), so layers with large outputs (filter banks in 16-bit range) are held to the same digits.
void expectClose(const Tensor& actual, const Tensor& expected, const std::string& what)
{
    ASSERT_EQ(actual.shape, expected.shape) << what;
    ASSERT_EQ(actual.values.size(), expected.values.size()) << what;
    double scale = 1;
    for (float value : expected.values) {
        scale = std::max(scale, double(std::abs(value)));
    }
    double worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < expected.values.size(); ++i) {
        const double difference = std::abs(double(actual.values[i]) - expected.values[i]);
        if (difference > worst) {
            worst = difference;
            at = i;
        }
    }
    EXPECT_LE(worst / scale, tolerance) << what << ": value " << at << " is " << actual.values[at] << ", expected "
                                        << expected.values[at];
}

// --- Plain references ---

Tensor referenceConv1d(const Tensor& x, const Tensor& w, int stride)
{
    const auto N = x.size(0), C = x.size(1), T = x.size(2), O = w.size(0), K = w.size(2);
    const auto L = (T - K) / stride + 1;
    Tensor y{{N, O, L}, std::vector<float>(static_cast<std::size_t>(N * O * L))};
    for (std::int64_t n = 0; n < N; ++n)
        for (std::int64_t o = 0; o < O; ++o)
            for (std::int64_t l = 0; l < L; ++l) {
                double sum = 0;
                for (std::int64_t c = 0; c < C; ++c)
                    for (std::int64_t k = 0; k < K; ++k)
                        sum += double(w.values[((o * C) + c) * K + k]) * x.values[(n * C + c) * T + l * stride + k];
                y.values[(n * O + o) * L + l] = static_cast<float>(sum);
            }
    return y;
}

Tensor referenceMaxPool(const Tensor& x, int size)
{
    const auto N = x.size(0), C = x.size(1), T = x.size(2);
    const auto L = (T - size) / size + 1;
    Tensor y{{N, C, L}, {}};
    for (std::int64_t row = 0; row < N * C; ++row)
        for (std::int64_t l = 0; l < L; ++l) {
            float best = -std::numeric_limits<float>::infinity();
            for (int k = 0; k < size; ++k)
                best = std::max(best, x.values[row * T + l * size + k]);
            y.values.push_back(best);
        }
    return y;
}

Tensor referenceInstanceNorm(const Tensor& x, const Tensor& weight, const Tensor& bias)
{
    const auto N = x.size(0), C = x.size(1), T = x.size(2);
    Tensor y = x;
    for (std::int64_t n = 0; n < N; ++n)
        for (std::int64_t c = 0; c < C; ++c) {
            const float* row = &x.values[(n * C + c) * T];
            double mean = 0, variance = 0;
            for (std::int64_t t = 0; t < T; ++t)
                mean += row[t];
            mean /= double(T);
            for (std::int64_t t = 0; t < T; ++t)
                variance += (row[t] - mean) * (row[t] - mean);
            variance /= double(T);
            for (std::int64_t t = 0; t < T; ++t)
                y.values[(n * C + c) * T + t] = static_cast<float>((row[t] - mean) / std::sqrt(variance + 1e-5) *
                                                                       weight.values[c] + bias.values[c]);
        }
    return y;
}

double sigmoid(double x)
{
    return 1 / (1 + std::exp(-x));
}

Tensor referenceBiLstm(const Tensor& x, const LstmDirection& forward, const LstmDirection& backward)
{
    const auto N = x.size(0), T = x.size(1), I = x.size(2), H = forward.weightHidden.size(1);
    Tensor y{{N, T, 2 * H}, std::vector<float>(static_cast<std::size_t>(N * T * 2 * H))};
    const LstmDirection* directions[] = {&forward, &backward};
    for (int d = 0; d < 2; ++d) {
        const LstmDirection& p = *directions[d];
        for (std::int64_t n = 0; n < N; ++n) {
            std::vector<double> h(static_cast<std::size_t>(H)), c(static_cast<std::size_t>(H));
            for (std::int64_t step = 0; step < T; ++step) {
                const std::int64_t t = d == 0 ? step : T - 1 - step;
                std::vector<double> gate(static_cast<std::size_t>(4 * H));
                for (std::int64_t r = 0; r < 4 * H; ++r) {
                    double sum = double(p.biasInput.values[r]) + p.biasHidden.values[r];
                    for (std::int64_t i = 0; i < I; ++i)
                        sum += double(p.weightInput.values[r * I + i]) * x.values[(n * T + t) * I + i];
                    for (std::int64_t k = 0; k < H; ++k)
                        sum += double(p.weightHidden.values[r * H + k]) * h[k];
                    gate[r] = sum;
                }
                for (std::int64_t k = 0; k < H; ++k) {
                    c[k] = sigmoid(gate[k + H]) * c[k] + sigmoid(gate[k]) * std::tanh(gate[k + 2 * H]);
                    h[k] = sigmoid(gate[k + 3 * H]) * std::tanh(c[k]);
                    y.values[(n * T + t) * 2 * H + d * H + k] = static_cast<float>(h[k]);
                }
            }
        }
    }
    return y;
}

Tensor referenceLinear(const Tensor& x, const Tensor& w, const Tensor& b)
{
    const auto O = w.size(0), I = w.size(1);
    const auto rows = static_cast<std::int64_t>(x.values.size()) / I;
    Tensor y{x.shape, {}};
    y.shape.back() = O;
    for (std::int64_t row = 0; row < rows; ++row)
        for (std::int64_t o = 0; o < O; ++o) {
            double sum = b.values[o];
            for (std::int64_t i = 0; i < I; ++i)
                sum += double(w.values[o * I + i]) * x.values[row * I + i];
            y.values.push_back(static_cast<float>(sum));
        }
    return y;
}

Tensor referenceLogSoftmax(const Tensor& x)
{
    const auto width = x.shape.back();
    Tensor y = x;
    for (std::size_t row = 0; row < x.values.size() / static_cast<std::size_t>(width); ++row) {
        double sum = 0;
        for (std::int64_t i = 0; i < width; ++i)
            sum += std::exp(double(x.values[row * width + i]));
        for (std::int64_t i = 0; i < width; ++i)
            y.values[row * width + i] = static_cast<float>(x.values[row * width + i] - std::log(sum));
    }
    return y;
}

// A convolution with zero padding of half the kernel, then the folded norm.
Tensor referenceNormalizedConv2d(const Tensor& x, const NormalizedConv2d& conv, int stride)
{
    const auto N = x.size(0), C = x.size(1), H = x.size(2), W = x.size(3);
    const auto O = conv.weight.size(0), KH = conv.weight.size(2), KW = conv.weight.size(3);
    const auto OH = (H + 2 * (KH / 2) - KH) / stride + 1, OW = (W + 2 * (KW / 2) - KW) / stride + 1;
    Tensor y{{N, O, OH, OW}, std::vector<float>(static_cast<std::size_t>(N * O * OH * OW))};
    for (std::int64_t n = 0; n < N; ++n)
        for (std::int64_t o = 0; o < O; ++o)
            for (std::int64_t oh = 0; oh < OH; ++oh)
                for (std::int64_t ow = 0; ow < OW; ++ow) {
                    double sum = 0;
                    for (std::int64_t c = 0; c < C; ++c)
                        for (std::int64_t kh = 0; kh < KH; ++kh)
                            for (std::int64_t kw = 0; kw < KW; ++kw) {
                                const auto ih = oh * stride + kh - KH / 2, iw = ow * stride + kw - KW / 2;
                                if (ih < 0 || ih >= H || iw < 0 || iw >= W)
                                    continue;
                                sum += double(conv.weight.values[((o * C + c) * KH + kh) * KW + kw]) *
                                       x.values[((n * C + c) * H + ih) * W + iw];
                            }
                    y.values[((n * O + o) * OH + oh) * OW + ow] =
                        static_cast<float>(sum * conv.scale.values[o] + conv.shift.values[o]);
                }
    return y;
}

Tensor referenceResidualBlock(const Tensor& x, const ResidualBlock& block)
{
    Tensor out = referenceNormalizedConv2d(x, block.first, block.stride);
    for (float& value : out.values)
        value = std::max(0.0F, value);
    out = referenceNormalizedConv2d(out, block.second, 1);
    const Tensor shortcut = block.shortcut ? referenceNormalizedConv2d(x, *block.shortcut, block.stride) : x;
    for (std::size_t i = 0; i < out.values.size(); ++i)
        out.values[i] = std::max(0.0F, out.values[i] + shortcut.values[i]);
    return out;
}

// Kaldi's filter banks as the definition reads: a direct DFT, the mel filters computed per bin.
Tensor referenceFilterBanks(const std::vector<float>& samples, int bins)
{
    const std::size_t frames = samples.size() < 400 ? 0 : 1 + (samples.size() - 400) / 160;
    auto mel = [](double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); };
    Tensor y{{static_cast<std::int64_t>(frames), bins}, {}};
    for (std::size_t f = 0; f < frames; ++f) {
        std::vector<double> frame(512, 0.0);
        double mean = 0;
        for (std::size_t i = 0; i < 400; ++i)
            mean += samples[f * 160 + i] * 32768.0 / 400;
        std::vector<double> centred(400);
        for (std::size_t i = 0; i < 400; ++i)
            centred[i] = samples[f * 160 + i] * 32768.0 - mean;
        for (std::size_t i = 0; i < 400; ++i) {
            const double previous = i == 0 ? centred[0] : centred[i - 1];
            frame[i] = (centred[i] - 0.97 * previous) * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / 399.0));
        }
        std::vector<double> power(257);
        for (std::size_t k = 0; k < 257; ++k) {
            std::complex<double> sum;
            for (std::size_t i = 0; i < 512; ++i)
                sum += frame[i] * std::polar(1.0, -2 * std::numbers::pi * double(k * i) / 512);
            power[k] = std::norm(sum);
        }
        const double low = mel(20), high = mel(8000), delta = (high - low) / (bins + 1);
        for (int b = 0; b < bins; ++b) {
            double energy = 0;
            for (std::size_t k = 0; k < 256; ++k) {
                const double m = mel(31.25 * double(k));
                const double weight =
                    std::max(0.0, std::min((m - (low + b * delta)) / delta, (low + (b + 2) * delta - m) / delta));
                energy += weight * power[k];
            }
            y.values.push_back(static_cast<float>(std::log(std::max(double(std::numeric_limits<float>::epsilon()), energy))));
        }
    }
    return y;
}

NormalizedConv2d randomConv(std::int64_t out, std::int64_t in, std::int64_t kernel, std::mt19937& rng)
{
    NormalizedConv2d conv{random({out, in, kernel, kernel}, rng, 0.3F), random({out}, rng), random({out}, rng)};
    for (float& scale : conv.scale.values)
        scale += 1.5F; // positive, around one, as a trained norm's
    return conv;
}

// --- Tests ---

TEST(DiarizationLayers, SincConvolutionMatchesItsDefinition)
{
    std::mt19937 rng(11);
    // The segmentation front end's shapes, smaller: a one-channel wave through 80 filters of 251 taps
    // every 10 samples; then 80 → 60 channels with kernel 5.
    struct Case {
        const char* name;
        std::vector<std::int64_t> input;
        std::vector<std::int64_t> weight;
        int stride;
    } cases[] = {
        {"sinc filters", {2, 1, 4000}, {80, 1, 251}, 10},
        {"second layer", {2, 80, 60}, {60, 80, 5}, 1},
        {"one item", {1, 3, 17}, {4, 3, 5}, 2},
    };
    for (const Case& c : cases) {
        const Tensor input = random(c.input, rng);
        const Tensor weight = random(c.weight, rng, 0.1F);
        expectClose(computed(conv1d(input, weight, c.stride, threads)), referenceConv1d(input, weight, c.stride), c.name);
    }
}

TEST(DiarizationLayers, PoolingAndInstanceNormMatchTheirDefinitions)
{
    std::mt19937 rng(12);
    for (const std::vector<std::int64_t>& shape : {std::vector<std::int64_t>{2, 5, 31}, {1, 80, 300}, {3, 1, 10}}) {
        const Tensor input = random(shape, rng, 3.0F);
        expectClose(computed(maxPool1d(input, 3, threads)), referenceMaxPool(input, 3), "max pool");
        const Tensor weight = random({shape[1]}, rng);
        const Tensor bias = random({shape[1]}, rng);
        expectClose(computed(instanceNorm(input, weight, bias, threads)), referenceInstanceNorm(input, weight, bias),
                    "instance norm");
    }
}

TEST(DiarizationLayers, BidirectionalLstmMatchesBothDirections)
{
    std::mt19937 rng(13);
    struct Case {
        std::int64_t batch, frames, inputs, hidden;
    } cases[] = {{1, 1, 3, 2}, {2, 40, 6, 8}, {3, 25, 16, 5}};
    for (const Case& c : cases) {
        auto direction = [&] {
            return LstmDirection{random({4 * c.hidden, c.inputs}, rng, 0.5F), random({4 * c.hidden, c.hidden}, rng, 0.5F),
                                 random({4 * c.hidden}, rng, 0.5F), random({4 * c.hidden}, rng, 0.5F)};
        };
        const LstmDirection forward = direction();
        const LstmDirection backward = direction();
        const Tensor input = random({c.batch, c.frames, c.inputs}, rng);
        const Tensor expected = referenceBiLstm(input, forward, backward);
        expectClose(computed(biLstm(input, forward, backward, threads)), expected,
                    "LSTM of " + std::to_string(c.frames) + " frames");
        // Each direction matters: swapping them changes the output where there is more than one frame.
        if (c.frames > 1) {
            EXPECT_NE(computed(biLstm(input, backward, forward, threads)).values, expected.values);
        }
    }
}

TEST(DiarizationLayers, LinearLogSoftmaxAndPowersetDecoding)
{
    std::mt19937 rng(14);
    const Tensor input = random({2, 9, 12}, rng);
    const Tensor weight = random({7, 12}, rng);
    const Tensor bias = random({7}, rng);
    const Tensor scores = computed(linear(input, weight, bias, threads));
    expectClose(scores, referenceLinear(input, weight, bias), "linear");
    const Tensor logProbabilities = computed(logSoftmax(scores, threads));
    expectClose(logProbabilities, referenceLogSoftmax(scores), "log softmax");

    // Each class decodes to its speakers; the highest score of a frame wins.
    const std::array<std::array<float, 3>, 7> expected{{
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
    }};
    Tensor frames{{7, 7}, std::vector<float>(49, -5.0F)};
    for (int frame = 0; frame < 7; ++frame) {
        frames.values[static_cast<std::size_t>(frame * 7 + frame)] = -0.1F;
    }
    const auto activity = powersetActivity(frames);
    ASSERT_EQ(activity.size(), 7U);
    for (std::size_t frame = 0; frame < 7; ++frame) {
        EXPECT_EQ(activity[frame], expected[frame]) << "class " << frame;
    }
}

TEST(DiarizationLayers, ResidualBlocksMatchTheirDefinition)
{
    std::mt19937 rng(15);
    struct Case {
        const char* name;
        std::int64_t channels, outChannels, height, width;
        int stride;
    } cases[] = {
        {"identity shortcut", 4, 4, 10, 12, 1},
        {"strided with a projection", 4, 8, 10, 13, 2},
        {"one input channel", 1, 4, 8, 9, 1},
    };
    for (const Case& c : cases) {
        ResidualBlock block{randomConv(c.outChannels, c.channels, 3, rng), randomConv(c.outChannels, c.outChannels, 3, rng),
                            std::nullopt, c.stride};
        if (c.stride != 1 || c.channels != c.outChannels) {
            block.shortcut = randomConv(c.outChannels, c.channels, 1, rng);
        }
        const Tensor input = random({2, c.channels, c.height, c.width}, rng);
        expectClose(computed(residualBlock(input, block, threads)), referenceResidualBlock(input, block), c.name);
    }
}

TEST(DiarizationLayers, FilterBanksMatchKaldisDefinition)
{
    std::mt19937 rng(16);
    std::normal_distribution<float> noise(0, 0.05F);
    std::vector<float> samples(16000 / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.3F * std::sin(2 * std::numbers::pi_v<float> * 440 * float(i) / 16000) + noise(rng);
    }
    const Tensor banks = filterBanks(samples, 80);
    EXPECT_EQ(banks.shape, (std::vector<std::int64_t>{23, 80})); // 1 + (4000 − 400) / 160 whole frames
    expectClose(banks, referenceFilterBanks(samples, 80), "filter banks");

    // Fewer samples than one frame give no frames; silence gives the floor.
    EXPECT_EQ(filterBanks(std::vector<float>(399, 0.1F), 80).shape, (std::vector<std::int64_t>{0, 80}));
    const Tensor silence = filterBanks(std::vector<float>(400, 0.0F), 80);
    for (float value : silence.values) {
        EXPECT_FLOAT_EQ(value, std::log(std::numeric_limits<float>::epsilon()));
    }
}

} // namespace
