#include "platform/speech/diarization_layers.h"

#include "platform/speech/diarization_graph.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <limits>
#include <new>
#include <numbers>

namespace platform::speech::diarization {

namespace {

std::size_t bytesOf(std::initializer_list<const Tensor*> tensors)
{
    std::size_t bytes = 0;
    for (const Tensor* tensor : tensors) {
        bytes += tensor->values.size() * sizeof(float);
    }
    return bytes;
}

// Runs one layer's graph, turning the runner's failures into errors.
template <typename Build>
LayerResult run(std::size_t constants, std::size_t constantBytes, int rank, int threads, Build build)
{
    try {
        graph::Runner runner(constants, constantBytes);
        ggml_tensor* output = build(runner);
        return runner.compute(output, rank, threads);
    } catch (const std::bad_alloc&) {
        return brisko::fail(Error{Error::Kind::failed, "The diarization networks ran out of memory."});
    } catch (const std::exception&) {
        return brisko::fail(Error{Error::Kind::failed, "The diarization networks could not process the audio."});
    }
}

graph::ConvTensors constants(graph::Runner& runner, const NormalizedConv2d& conv)
{
    return {runner.constant(conv.weight), runner.constant(conv.scale), runner.constant(conv.shift)};
}

graph::LstmTensors constants(graph::Runner& runner, const LstmDirection& direction)
{
    return {runner.constant(direction.weightInput), runner.constant(direction.weightHidden),
            runner.constant(direction.biasInput), runner.constant(direction.biasHidden)};
}

// Iterative radix-2 FFT in place; the size is a power of two.
void fft(std::vector<std::complex<double>>& values)
{
    const std::size_t n = values.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(values[i], values[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2 * std::numbers::pi / double(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w(1, 0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> even = values[start + k];
                const std::complex<double> odd = values[start + k + length / 2] * w;
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

double melScale(double hz)
{
    return 1127.0 * std::log(1.0 + hz / 700.0);
}

} // namespace

LayerResult conv1d(const Tensor& input, const Tensor& weight, int stride, int threads)
{
    return run(2, bytesOf({&input, &weight}), 3, threads, [&](graph::Runner& runner) {
        return graph::conv1d(runner.context(), runner.constant(input), runner.constant(weight), stride);
    });
}

LayerResult maxPool1d(const Tensor& input, int size, int threads)
{
    return run(1, bytesOf({&input}), 3, threads, [&](graph::Runner& runner) {
        return graph::maxPool(runner.context(), runner.constant(input), size);
    });
}

LayerResult instanceNorm(const Tensor& input, const Tensor& weight, const Tensor& bias, int threads)
{
    return run(3, bytesOf({&input, &weight, &bias}), 3, threads, [&](graph::Runner& runner) {
        return graph::instanceNorm(runner.context(), runner.constant(input), runner.constant(weight),
                                   runner.constant(bias));
    });
}

LayerResult biLstm(const Tensor& input, const LstmDirection& forward, const LstmDirection& backward, int threads)
{
    const std::size_t bytes =
        bytesOf({&input, &forward.weightInput, &forward.weightHidden, &forward.biasInput, &forward.biasHidden,
                 &backward.weightInput, &backward.weightHidden, &backward.biasInput, &backward.biasHidden});
    return run(9, bytes, 3, threads, [&](graph::Runner& runner) {
        return graph::biLstm(runner.context(), runner.constant(input), constants(runner, forward),
                             constants(runner, backward));
    });
}

LayerResult linear(const Tensor& input, const Tensor& weight, const Tensor& bias, int threads)
{
    return run(3, bytesOf({&input, &weight, &bias}), static_cast<int>(input.shape.size()), threads,
               [&](graph::Runner& runner) {
                   return graph::linear(runner.context(), runner.constant(input), runner.constant(weight),
                                        runner.constant(bias));
               });
}

LayerResult logSoftmax(const Tensor& input, int threads)
{
    return run(1, bytesOf({&input}), static_cast<int>(input.shape.size()), threads, [&](graph::Runner& runner) {
        return graph::logSoftmax(runner.context(), runner.constant(input));
    });
}

LayerResult residualBlock(const Tensor& input, const ResidualBlock& block, int threads)
{
    std::size_t bytes = bytesOf({&input, &block.first.weight, &block.first.scale, &block.first.shift,
                                 &block.second.weight, &block.second.scale, &block.second.shift});
    if (block.shortcut) {
        bytes += bytesOf({&block.shortcut->weight, &block.shortcut->scale, &block.shortcut->shift});
    }
    return run(10, bytes, 4, threads, [&](graph::Runner& runner) {
        graph::BlockTensors tensors{constants(runner, block.first), constants(runner, block.second), std::nullopt,
                                    block.stride};
        if (block.shortcut) {
            tensors.shortcut = constants(runner, *block.shortcut);
        }
        return graph::residualBlock(runner.context(), runner.constant(input), tensors);
    });
}

std::vector<std::array<float, localSpeakers>> powersetActivity(const Tensor& scores)
{
    static constexpr std::array<std::array<float, localSpeakers>, powersetClasses> speakersOfClass{{
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
    }};
    std::vector<std::array<float, localSpeakers>> activity;
    const std::size_t frames = scores.values.size() / powersetClasses;
    activity.reserve(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const auto row = scores.values.begin() + static_cast<std::ptrdiff_t>(frame * powersetClasses);
        const auto best = std::max_element(row, row + powersetClasses) - row;
        activity.push_back(speakersOfClass[static_cast<std::size_t>(best)]);
    }
    return activity;
}

Tensor filterBanks(std::span<const float> samples16kMono, int bins)
{
    constexpr std::size_t frameLength = 400; // 25 ms
    constexpr std::size_t frameShift = 160;  // 10 ms
    constexpr std::size_t fftSize = 512;
    constexpr std::size_t spectrumSize = fftSize / 2 + 1;
    constexpr double sampleRate = 16000;
    constexpr double lowHz = 20;
    constexpr double preemphasis = 0.97;
    constexpr double sampleScale = 32768; // the samples in 16-bit range, as the filter banks were trained
    const double floor = std::numeric_limits<float>::epsilon();

    const std::size_t frames =
        samples16kMono.size() < frameLength ? 0 : 1 + (samples16kMono.size() - frameLength) / frameShift;
    Tensor result{{static_cast<std::int64_t>(frames), bins}, {}};
    result.values.resize(frames * static_cast<std::size_t>(bins));

    // Triangular filters, equally spaced on the mel scale between 20 Hz and the Nyquist frequency; the
    // spectrum's last bin (Nyquist) takes no part.
    const double melLow = melScale(lowHz);
    const double melHigh = melScale(sampleRate / 2);
    const double melDelta = (melHigh - melLow) / (bins + 1);
    std::vector<double> weights(static_cast<std::size_t>(bins) * spectrumSize, 0.0);
    for (int bin = 0; bin < bins; ++bin) {
        const double left = melLow + bin * melDelta;
        const double center = left + melDelta;
        const double right = center + melDelta;
        for (std::size_t k = 0; k + 1 < spectrumSize; ++k) {
            const double mel = melScale(sampleRate / double(fftSize) * double(k));
            const double up = (mel - left) / (center - left);
            const double down = (right - mel) / (right - center);
            weights[static_cast<std::size_t>(bin) * spectrumSize + k] = std::max(0.0, std::min(up, down));
        }
    }
    std::vector<double> window(frameLength);
    for (std::size_t i = 0; i < frameLength; ++i) {
        window[i] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(i) / double(frameLength - 1));
    }

    std::vector<double> frame(frameLength);
    std::vector<std::complex<double>> spectrum(fftSize);
    std::vector<double> power(spectrumSize);
    for (std::size_t f = 0; f < frames; ++f) {
        double mean = 0;
        for (std::size_t i = 0; i < frameLength; ++i) {
            frame[i] = samples16kMono[f * frameShift + i] * sampleScale;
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
        std::fill(spectrum.begin(), spectrum.end(), std::complex<double>{});
        for (std::size_t i = 0; i < frameLength; ++i) {
            spectrum[i] = frame[i] * window[i];
        }
        fft(spectrum);
        for (std::size_t k = 0; k < spectrumSize; ++k) {
            power[k] = std::norm(spectrum[k]);
        }
        for (int bin = 0; bin < bins; ++bin) {
            double energy = 0;
            for (std::size_t k = 0; k < spectrumSize; ++k) {
                energy += power[k] * weights[static_cast<std::size_t>(bin) * spectrumSize + k];
            }
            result.values[f * static_cast<std::size_t>(bins) + static_cast<std::size_t>(bin)] =
                static_cast<float>(std::log(std::max(floor, energy)));
        }
    }
    return result;
}

} // namespace platform::speech::diarization
