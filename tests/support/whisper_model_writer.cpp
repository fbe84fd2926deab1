#include "whisper_model_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace testsupport {

namespace {

// splitmix64: a small generator whose sequence is the same on every machine and library.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [-limit, limit).
    float uniform(float limit) { return float((double(next() >> 11) * 0x1.0p-53 * 2 - 1) * limit); }

private:
    std::uint64_t m_state;
};


// The mel filter bank of the Whisper models (Slaney's mel scale and area norm, 16 kHz, 400-point FFT).
std::vector<float> melFilters(int mels)
{
    constexpr int fftBins = 201;
    constexpr double sampleRate = 16000;
    const auto toMel = [](double hz) {
        return hz < 1000 ? hz * 3 / 200 : 15 + std::log(hz / 1000) / (std::log(6.4) / 27);
    };
    const auto toHz = [](double mel) {
        return mel < 15 ? mel * 200 / 3 : 1000 * std::exp((mel - 15) * (std::log(6.4) / 27));
    };
    std::vector<double> edges(std::size_t(mels) + 2);
    const double top = toMel(sampleRate / 2);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        edges[i] = toHz(top * double(i) / double(mels + 1));
    }
    std::vector<float> filters(std::size_t(mels) * fftBins);
    for (int m = 0; m < mels; ++m) {
        const double low = edges[std::size_t(m)], centre = edges[std::size_t(m) + 1], high = edges[std::size_t(m) + 2];
        const double norm = 2 / (high - low);
        for (int k = 0; k < fftBins; ++k) {
            const double hz = k * sampleRate / 400;
            const double rising = (hz - low) / (centre - low);
            const double falling = (high - hz) / (high - centre);
            filters[std::size_t(m) * fftBins + std::size_t(k)] = float(std::max(0.0, std::min(rising, falling)) * norm);
        }
    }
    return filters;
}

class Writer {
public:
    Writer(std::ofstream& out, Random& random) : m_out(out), m_random(random) {}

    void integer(std::int32_t value) { raw(&value, sizeof value); }
    void raw(const void* data, std::size_t count) { m_out.write(static_cast<const char*>(data), std::streamsize(count)); }

    enum class Fill { random, ones, zeros, sinusoid };

    // One tensor: its dimensions innermost first, as the engine reads them.
    void tensor(const std::string& name, std::vector<std::int32_t> dims, bool half, Fill fill, float limit = 0)
    {
        integer(std::int32_t(dims.size()));
        integer(std::int32_t(name.size()));
        integer(half ? 1 : 0);
        std::size_t count = 1;
        for (std::int32_t extent : dims) {
            integer(extent);
            count *= std::size_t(extent);
        }
        raw(name.data(), name.size());
        std::vector<float> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            switch (fill) {
            case Fill::random:
                values[i] = m_random.uniform(limit);
                break;
            case Fill::ones:
                values[i] = 1;
                break;
            case Fill::zeros:
                values[i] = 0;
                break;
            case Fill::sinusoid: {
                // Whisper's encoder positions: sines in the first half of a row, cosines in the second.
                const std::size_t width = std::size_t(dims[0]);
                const std::size_t position = i / width, channel = i % width, halfWidth = width / 2;
                const double rate = std::exp(-std::log(10000.0) / double(std::max<std::size_t>(halfWidth - 1, 1)) *
                                             double(channel % halfWidth));
                values[i] = float(channel < halfWidth ? std::sin(double(position) * rate) : std::cos(double(position) * rate));
                break;
            }
            }
        }
        if (half) {
            std::vector<std::uint16_t> halves(count);
            for (std::size_t i = 0; i < count; ++i) {
                halves[i] = toHalf(values[i]);
            }
            raw(halves.data(), halves.size() * sizeof(std::uint16_t));
        } else {
            raw(values.data(), values.size() * sizeof(float));
        }
    }

    // A linear layer: a weight scaled to its input width and, where the model has one, a bias.
    void linear(const std::string& prefix, std::int32_t in, std::int32_t out, bool bias)
    {
        tensor(prefix + ".weight", {in, out}, true, Fill::random, std::sqrt(3.0f / float(in)));
        if (bias) {
            tensor(prefix + ".bias", {out}, false, Fill::random, 0.02f);
        }
    }

    void norm(const std::string& prefix, std::int32_t width)
    {
        tensor(prefix + ".weight", {width}, false, Fill::ones);
        tensor(prefix + ".bias", {width}, false, Fill::zeros);
    }

    void attention(const std::string& prefix, std::int32_t state)
    {
        linear(prefix + ".query", state, state, true);
        linear(prefix + ".key", state, state, false);
        linear(prefix + ".value", state, state, true);
        linear(prefix + ".out", state, state, true);
    }

    void mlp(const std::string& prefix, std::int32_t state)
    {
        linear(prefix + ".mlp.0", state, 4 * state, true);
        linear(prefix + ".mlp.2", 4 * state, state, true);
        norm(prefix + ".mlp_ln", state);
    }

private:
    std::ofstream& m_out;
    Random& m_random;
};

// The byte-level vocabulary's first 256 entries are the single bytes, printable ones first, as in the
// real tokenizer; the other entries are made-up words, most of them after a space.
std::vector<std::string> vocabulary(std::size_t count, Random& random)
{
    std::vector<std::string> words;
    words.reserve(count);
    std::vector<bool> taken(256, false);
    const auto addByte = [&](int byte) {
        words.emplace_back(1, char(byte));
        taken[std::size_t(byte)] = true;
    };
    for (int b = '!'; b <= '~'; ++b) addByte(b);
    for (int b = 0xa1; b <= 0xac; ++b) addByte(b);
    for (int b = 0xae; b <= 0xff; ++b) addByte(b);
    for (int b = 0; b < 256; ++b) {
        if (!taken[std::size_t(b)]) {
            addByte(b);
        }
    }
    while (words.size() < count) {
        std::string word = random.next() % 4 != 0 ? " " : "";
        const std::size_t letters = 1 + random.next() % 8;
        for (std::size_t i = 0; i < letters; ++i) {
            word += char('a' + random.next() % 26);
        }
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace

// IEEE half precision, rounded to nearest even; the values written here are small and finite.
std::uint16_t toHalf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7fffffu;
    if (exponent <= 0) {
        if (exponent < -10) {
            return std::uint16_t(sign);
        }
        mantissa |= 0x800000u;
        const int shift = 14 - exponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t midpoint = 1u << (shift - 1);
        if (rest > midpoint || (rest == midpoint && (half & 1u))) {
            ++half;
        }
        return std::uint16_t(sign | half);
    }
    if (exponent >= 31) {
        return std::uint16_t(sign | 0x7c00u);
    }
    std::uint32_t half = (std::uint32_t(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) {
        ++half; // may carry into the exponent, which is the right rounding
    }
    return std::uint16_t(sign | half);
}

std::optional<WhisperModelSize> WhisperModelSize::named(std::string_view name)
{
    struct Known {
        std::string_view name;
        std::int32_t state, heads, layers;
        std::int32_t textLayers = 0; // 0: as many as the audio side
    };
    constexpr Known known[] = {
        {"tiny", 384, 6, 4},           {"base", 512, 8, 6},          {"small", 768, 12, 12},
        {"medium", 1024, 16, 24},      {"large-v2", 1280, 20, 32},   {"large-v3", 1280, 20, 32},
        {"large-v3-turbo", 1280, 20, 32, 4},
    };
    const bool englishOnly = name.ends_with(".en");
    const std::string_view base = englishOnly ? name.substr(0, name.size() - 3) : name;
    for (const Known& size : known) {
        if (size.name != base || (englishOnly && base.starts_with("large"))) {
            continue;
        }
        WhisperModelSize dims;
        dims.textContext = 448;
        dims.audioState = dims.textState = size.state;
        dims.audioHeads = dims.textHeads = size.heads;
        dims.audioLayers = size.layers;
        dims.textLayers = size.textLayers > 0 ? size.textLayers : size.layers;
        const bool v3 = base.starts_with("large-v3");
        dims.vocab = englishOnly ? 51864 : v3 ? 51866 : 51865;
        dims.mels = v3 ? 128 : 80;
        return dims;
    }
    return std::nullopt;
}

brisko::Result<void, std::string> writeWhisperModel(const std::string& path, const WhisperModelSize& size, std::uint64_t seed)
{
    const std::string partial = path + ".partial";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) {
        return brisko::fail("The model file \u201c" + partial + "\u201d could not be created.");
    }
    Random random(seed);
    Writer writer(out, random);

    writer.integer(0x67676d6c); // "ggml"
    for (std::int32_t value : {size.vocab, size.audioContext, size.audioState, size.audioHeads, size.audioLayers, size.textContext,
                               size.textState, size.textHeads, size.textLayers, size.mels}) {
        writer.integer(value);
    }
    writer.integer(1); // weights of two dimensions or more in half precision, the rest in single

    const std::vector<float> filters = melFilters(size.mels);
    writer.integer(size.mels);
    writer.integer(201);
    writer.raw(filters.data(), filters.size() * sizeof(float));

    // Every id below the end-of-text token is a word; the special tokens after it are the engine's.
    const std::size_t words = size.vocab >= 51865 ? 50257 : 50256;
    writer.integer(std::int32_t(words));
    for (const std::string& word : vocabulary(words, random)) {
        writer.integer(std::int32_t(word.size()));
        writer.raw(word.data(), word.size());
    }

    using Fill = Writer::Fill;
    const std::int32_t state = size.audioState;
    writer.tensor("encoder.conv1.weight", {3, size.mels, state}, true, Fill::random, std::sqrt(3.0f / float(3 * size.mels)));
    writer.tensor("encoder.conv1.bias", {1, state}, false, Fill::random, 0.02f);
    writer.tensor("encoder.conv2.weight", {3, state, state}, true, Fill::random, std::sqrt(3.0f / float(3 * state)));
    writer.tensor("encoder.conv2.bias", {1, state}, false, Fill::random, 0.02f);
    writer.tensor("encoder.positional_embedding", {state, size.audioContext}, false, Fill::sinusoid);
    for (std::int32_t layer = 0; layer < size.audioLayers; ++layer) {
        const std::string block = "encoder.blocks." + std::to_string(layer);
        writer.attention(block + ".attn", state);
        writer.norm(block + ".attn_ln", state);
        writer.mlp(block, state);
    }
    writer.norm("encoder.ln_post", state);

    const std::int32_t text = size.textState;
    writer.tensor("decoder.positional_embedding", {text, size.textContext}, false, Fill::random, 0.02f);
    writer.tensor("decoder.token_embedding.weight", {text, size.vocab}, true, Fill::random, 0.05f);
    for (std::int32_t layer = 0; layer < size.textLayers; ++layer) {
        const std::string block = "decoder.blocks." + std::to_string(layer);
        writer.attention(block + ".attn", text);
        writer.norm(block + ".attn_ln", text);
        writer.attention(block + ".cross_attn", text);
        writer.norm(block + ".cross_attn_ln", text);
        writer.mlp(block, text);
    }
    writer.norm("decoder.ln", text);

    out.close();
    if (!out) {
        std::remove(partial.c_str());
        return brisko::fail("The model file \u201c" + partial + "\u201d could not be written.");
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return brisko::fail("The model file \u201c" + path + "\u201d could not be put in place.");
    }
    return {};
}

} // namespace testsupport
