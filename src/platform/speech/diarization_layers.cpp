#include "platform/speech/diarization_layers.h"

#include "platform/speech/diarization_graph.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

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
    const graph::FilterBank& bank = graph::FilterBank::forBins(bins);
    const std::size_t frames = graph::FilterBank::frames(samples16kMono.size());
    Tensor result{{static_cast<std::int64_t>(frames), bins}, {}};
    result.values.resize(frames * static_cast<std::size_t>(bins));
    for (std::size_t f = 0; f < frames; ++f) {
        bank.frame(samples16kMono.data() + f * graph::FilterBank::frameShift,
                   result.values.data() + f * static_cast<std::size_t>(bins), 1);
    }
    return result;
}

} // namespace platform::speech::diarization
