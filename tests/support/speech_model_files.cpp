#include "speech_model_files.h"

#include "whisper_model_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

constexpr std::uint32_t ggmlMagic = 0x67676d6c;
constexpr std::int32_t typeF32 = 0;
constexpr std::int32_t typeF16 = 1;

// How a tensor's random values are drawn.
enum class Fill {
    matrix,   // normal, scaled by 1/sqrt(the input width) so activations stay in range
    bias,     // small normal
    scale,    // around 1 (norm weights)
    positive, // above 0 (variances)
    zero,
};

class ModelWriter {
public:
    ModelWriter(const std::string& path, std::uint32_t seed)
        : m_path(path), m_out(path, std::ios::binary | std::ios::trunc), m_random(seed)
    {
        if (!m_out) {
            throw std::runtime_error("cannot write " + path);
        }
    }

    void i32(std::int32_t value) { m_out.write(reinterpret_cast<const char*>(&value), sizeof value); }
    void u32(std::uint32_t value) { m_out.write(reinterpret_cast<const char*>(&value), sizeof value); }
    void text(const std::string& value) { m_out.write(value.data(), static_cast<std::streamsize>(value.size())); }
    void floats(const std::vector<float>& values)
    {
        m_out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    }

    float normal() { return m_normal(m_random); }

    // One tensor record: dimension count, name length, type, the dimensions (fastest first), the
    // name, the data.
    void tensor(const std::string& name, const std::vector<std::int32_t>& extents, std::int32_t type, Fill fill)
    {
        std::size_t count = 1;
        for (const auto extent : extents) {
            count *= static_cast<std::size_t>(extent);
        }
        std::vector<float> values(count);
        const float spread = extents.empty() ? 1.0f : 1.0f / std::sqrt(static_cast<float>(extents.front()));
        for (auto& value : values) {
            switch (fill) {
            case Fill::matrix: value = normal() * spread; break;
            case Fill::bias: value = 0.1f * normal(); break;
            case Fill::scale: value = 1.0f + 0.1f * normal(); break;
            case Fill::positive: value = 1.0f + std::fabs(normal()); break;
            case Fill::zero: value = 0.0f; break;
            }
        }
        tensorValues(name, extents, type, values);
    }

    void tensorValues(const std::string& name, const std::vector<std::int32_t>& extents, std::int32_t type,
                      const std::vector<float>& values)
    {
        i32(static_cast<std::int32_t>(extents.size()));
        i32(static_cast<std::int32_t>(name.size()));
        i32(type);
        for (const auto extent : extents) {
            i32(extent);
        }
        text(name);
        if (type == typeF16) {
            std::vector<std::uint16_t> halves(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                halves[i] = toHalf(values[i]);
            }
            m_out.write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(halves.size() * 2));
        } else {
            floats(values);
        }
    }

    void finish()
    {
        m_out.close();
        if (!m_out) {
            throw std::runtime_error("cannot write " + m_path);
        }
    }

private:
    std::string m_path;
    std::ofstream m_out;
    std::mt19937 m_random;
    std::normal_distribution<float> m_normal{0.0f, 1.0f};
};

} // namespace

std::vector<std::string> parakeetPieces(const ParakeetDimensions& dimensions)
{
    const std::int32_t count = dimensions.vocab;
    std::vector<std::string> result{"<unk>"};
    for (std::int32_t i = 1; static_cast<std::int32_t>(result.size()) < count; ++i) {
        std::string piece;
        for (std::int32_t n = i; n > 0; n /= 26) {
            piece += static_cast<char>('a' + n % 26);
        }
        result.push_back(i % 2 == 1 ? "\u2581" + piece : piece);
    }
    return result;
}

ParakeetDimensions ParakeetDimensions::tiny()
{
    return {.vocab = 16, .audioContext = 1000, .state = 8, .heads = 2, .layers = 1, .mels = 16, .fft = 64, .window = 64,
            .subsampling = 8, .subsamplingChannels = 4, .convKernel = 3, .predictionWidth = 8, .predictionLayers = 1,
            .durations = 5, .maxTokensPerFrame = 5, .halfPrecision = false};
}

ParakeetDimensions ParakeetDimensions::real()
{
    return {.vocab = 1024, .audioContext = 5000, .state = 1024, .heads = 8, .layers = 24, .mels = 128, .fft = 512,
            .window = 400, .subsampling = 8, .subsamplingChannels = 256, .convKernel = 9, .predictionWidth = 640,
            .predictionLayers = 2, .durations = 5, .maxTokensPerFrame = 10, .halfPrecision = true};
}

void writeParakeetModel(const std::string& path, const ParakeetDimensions& d, std::uint32_t seed)
{
    ModelWriter w(path, seed);
    const std::int32_t wtype = d.halfPrecision ? typeF16 : typeF32;

    w.u32(ggmlMagic);
    for (const std::int32_t value : {d.vocab, d.audioContext, d.state, d.heads, d.layers, d.mels, wtype, d.fft, d.subsampling,
                                     d.subsamplingChannels, d.convKernel, d.predictionWidth, d.predictionLayers, d.durations,
                                     d.maxTokensPerFrame}) {
        w.i32(value);
    }

    // Mel filters (non-negative, as a filterbank's are), then a Hann analysis window.
    const std::int32_t bins = d.fft / 2 + 1;
    w.i32(d.mels);
    w.i32(bins);
    std::vector<float> filters(static_cast<std::size_t>(d.mels) * bins);
    for (auto& value : filters) {
        value = std::fabs(w.normal()) * 0.1f;
    }
    w.floats(filters);
    w.i32(d.window);
    std::vector<float> window(static_cast<std::size_t>(d.window));
    for (std::size_t i = 0; i < window.size(); ++i) {
        window[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(d.window));
    }
    w.floats(window);
    for (std::int32_t i = 0; i < d.durations; ++i) {
        w.u32(static_cast<std::uint32_t>(i));
    }

    const auto vocabulary = parakeetPieces(d);
    w.i32(d.vocab);
    for (const auto& piece : vocabulary) {
        w.i32(static_cast<std::int32_t>(piece.size()));
        w.text(piece);
    }

    const std::int32_t s = d.state;
    const std::int32_t ch = d.subsamplingChannels;
    const std::int32_t p = d.predictionWidth;
    const std::int32_t preEncoded = (d.mels / d.subsampling) * ch;

    w.tensor("encoder.pre_encode.out.weight", {preEncoded, s}, wtype, Fill::matrix);
    w.tensor("encoder.pre_encode.out.bias", {s}, typeF32, Fill::bias);
    for (const char* conv : {"0", "2", "5"}) {
        w.tensor(std::string("encoder.pre_encode.conv.") + conv + ".weight", {3, 3, 1, ch}, typeF32, Fill::matrix);
        w.tensor(std::string("encoder.pre_encode.conv.") + conv + ".bias", {1, 1, ch, 1}, typeF32, Fill::bias);
    }
    for (const char* conv : {"3", "6"}) {
        w.tensor(std::string("encoder.pre_encode.conv.") + conv + ".weight", {1, 1, ch, ch}, typeF32, Fill::matrix);
        w.tensor(std::string("encoder.pre_encode.conv.") + conv + ".bias", {1, 1, ch, 1}, typeF32, Fill::bias);
    }

    for (std::int32_t i = 0; i < d.layers; ++i) {
        const std::string l = "encoder.layers." + std::to_string(i) + ".";
        auto norm = [&](const std::string& name) {
            w.tensor(l + name + ".weight", {s}, typeF32, Fill::scale);
            w.tensor(l + name + ".bias", {s}, typeF32, Fill::bias);
        };
        norm("norm_feed_forward1");
        w.tensor(l + "feed_forward1.linear1.weight", {s, 4 * s}, wtype, Fill::matrix);
        w.tensor(l + "feed_forward1.linear2.weight", {4 * s, s}, wtype, Fill::matrix);
        norm("norm_conv");
        w.tensor(l + "conv.pointwise_conv1.weight", {s, 2 * s}, wtype, Fill::matrix);
        w.tensor(l + "conv.depthwise_conv.weight", {d.convKernel, s}, typeF32, Fill::matrix);
        w.tensor(l + "conv.batch_norm.weight", {s}, typeF32, Fill::scale);
        w.tensor(l + "conv.batch_norm.bias", {s}, typeF32, Fill::bias);
        w.tensor(l + "conv.batch_norm.running_mean", {s}, typeF32, Fill::bias);
        w.tensor(l + "conv.batch_norm.running_var", {s}, typeF32, Fill::positive);
        w.tensor(l + "conv.batch_norm.num_batches_tracked", {1}, typeF32, Fill::zero);
        w.tensor(l + "conv.pointwise_conv2.weight", {s, s}, wtype, Fill::matrix);
        norm("norm_self_att");
        w.tensor(l + "self_attn.pos_bias_u", {s / d.heads, d.heads}, typeF32, Fill::bias);
        w.tensor(l + "self_attn.pos_bias_v", {s / d.heads, d.heads}, typeF32, Fill::bias);
        for (const char* projection : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"}) {
            w.tensor(l + "self_attn." + projection + ".weight", {s, s}, wtype, Fill::matrix);
        }
        norm("norm_feed_forward2");
        w.tensor(l + "feed_forward2.linear1.weight", {s, 4 * s}, wtype, Fill::matrix);
        w.tensor(l + "feed_forward2.linear2.weight", {4 * s, s}, wtype, Fill::matrix);
        norm("norm_out");
    }

    w.tensor("decoder.prediction.embed.weight", {p, d.vocab + 1}, wtype, Fill::matrix);
    for (std::int32_t i = 0; i < d.predictionLayers; ++i) {
        const std::string l = "decoder.prediction.dec_rnn.lstm.";
        const std::string n = std::to_string(i);
        w.tensor(l + "weight_ih_l" + n, {p, 4 * p}, wtype, Fill::matrix);
        w.tensor(l + "weight_hh_l" + n, {p, 4 * p}, wtype, Fill::matrix);
        w.tensor(l + "bias_h_l" + n, {4 * p}, typeF32, Fill::bias);
    }
    const std::int32_t jointOut = d.vocab + d.durations + 1;
    w.tensor("joint.pred.weight", {p, p}, wtype, Fill::matrix);
    w.tensor("joint.pred.bias", {p}, typeF32, Fill::bias);
    w.tensor("joint.enc.weight", {s, p}, wtype, Fill::matrix);
    w.tensor("joint.enc.bias", {p}, typeF32, Fill::bias);
    w.tensor("joint.joint_net.2.weight", {p, jointOut}, wtype, Fill::matrix);
    w.tensor("joint.joint_net.2.bias", {jointOut}, typeF32, Fill::bias);
    w.finish();
}

void writeSileroVadModel(const std::string& path, std::uint32_t seed)
{
    ModelWriter w(path, seed);
    w.u32(ggmlMagic);
    const std::string type = "silero-16k";
    w.i32(static_cast<std::int32_t>(type.size()));
    w.text(type);
    for (const std::int32_t value : {5, 1, 2}) { // version 5.1.2
        w.i32(value);
    }
    w.i32(512); // window
    w.i32(64);  // context
    constexpr std::int32_t layers = 4;
    constexpr std::int32_t in[layers] = {129, 128, 64, 64};
    constexpr std::int32_t out[layers] = {128, 64, 64, 128};
    w.i32(layers);
    for (std::int32_t i = 0; i < layers; ++i) {
        w.i32(in[i]);
        w.i32(out[i]);
        w.i32(3);
    }
    w.i32(128); // LSTM input
    w.i32(128); // LSTM hidden
    w.i32(128); // final convolution in
    w.i32(1);   // final convolution out

    for (std::int32_t i = 0; i < layers; ++i) {
        const std::string l = "_model.encoder." + std::to_string(i) + ".reparam_conv.";
        w.tensor(l + "weight", {3, in[i], out[i]}, typeF16, Fill::matrix);
        w.tensor(l + "bias", {out[i]}, typeF32, Fill::bias);
    }
    w.tensor("_model.decoder.rnn.weight_ih", {128, 512}, typeF32, Fill::matrix);
    w.tensor("_model.decoder.rnn.weight_hh", {128, 512}, typeF32, Fill::matrix);
    w.tensor("_model.decoder.rnn.bias_ih", {512}, typeF32, Fill::bias);
    w.tensor("_model.decoder.rnn.bias_hh", {512}, typeF32, Fill::bias);
    w.tensor("_model.decoder.decoder.2.weight", {128}, typeF16, Fill::matrix);
    w.tensor("_model.decoder.decoder.2.bias", {}, typeF32, Fill::bias);

    // The STFT as a convolution: 129 cosine rows then 129 negative sine rows over a 256-sample Hann
    // window, as Silero computes its spectrum.
    constexpr int fft = 256;
    constexpr int bins = fft / 2 + 1;
    std::vector<float> basis(static_cast<std::size_t>(2 * bins * fft));
    for (int k = 0; k < bins; ++k) {
        for (int n = 0; n < fft; ++n) {
            const float hann = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(n) / fft);
            const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k * n) / fft;
            basis[static_cast<std::size_t>(k * fft + n)] = std::cos(angle) * hann;
            basis[static_cast<std::size_t>((bins + k) * fft + n)] = -std::sin(angle) * hann;
        }
    }
    w.tensorValues("_model.stft.forward_basis_buffer", {fft, 1, 2 * bins}, typeF16, basis);
    w.finish();
}

} // namespace testsupport
