#include "gguf_models.h"

#include <ggml.h>
#include <gguf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

struct GgufDeleter {
    void operator()(gguf_context* context) const { gguf_free(context); }
};
using GgufPtr = std::unique_ptr<gguf_context, GgufDeleter>;

struct GgmlDeleter {
    void operator()(ggml_context* context) const { ggml_free(context); }
};
using GgmlPtr = std::unique_ptr<ggml_context, GgmlDeleter>;

// How a tensor's values are drawn: uniform in centre ± spread, then, when set, changed by `adjust`
// (the value's index in the tensor and the value drawn; the value written).
struct Fill {
    using Adjust = std::function<float(std::int64_t index, float drawn)>;
    Fill(float centre = 0.0f, float spread = 0.0f, Adjust adjust = {})
        : centre(centre), spread(spread), adjust(std::move(adjust))
    {
    }

    float centre;
    float spread;
    Adjust adjust;
};

// A GGUF file being put together: its keys, then tensors whose values are drawn when it is written,
// one tensor at a time, so that a model of real size never sits in memory whole.
class GgufWriter {
public:
    explicit GgufWriter(int maxTensors)
        : m_gguf(gguf_init_empty()),
          m_tensors(ggml_init({static_cast<std::size_t>(maxTensors) * ggml_tensor_overhead(), nullptr, true}))
    {
    }

    gguf_context* keys() { return m_gguf.get(); }

    void add(const std::string& name, std::vector<std::int64_t> shape, Fill fill, ggml_type type = GGML_TYPE_F32)
    {
        ggml_tensor* tensor = ggml_new_tensor(m_tensors.get(), type, static_cast<int>(shape.size()), shape.data());
        ggml_set_name(tensor, name.c_str());
        gguf_add_tensor(m_gguf.get(), tensor);
        m_fills.push_back({tensor, fill});
    }

    // A weight matrix: values of the size that keeps activations in range.
    void addMatrix(const std::string& name, std::int64_t in, std::int64_t out, ggml_type type = GGML_TYPE_F32)
    {
        add(name, {in, out}, {0.0f, 1.0f / std::sqrt(static_cast<float>(in))}, type);
    }

    bool write(const std::string& path, std::uint32_t seed)
    {
        const std::string partial = path + ".partial";
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            std::vector<char> meta(gguf_get_meta_size(m_gguf.get()));
            gguf_get_meta_data(m_gguf.get(), meta.data());
            out.write(meta.data(), static_cast<std::streamsize>(meta.size()));
            std::mt19937 random(seed);
            const std::size_t alignment = gguf_get_alignment(m_gguf.get());
            constexpr std::int64_t block = 1 << 20;
            std::vector<float> values;
            std::vector<ggml_fp16_t> halves;
            for (const auto& [tensor, fill] : m_fills) {
                // Uniform in [centre - spread, centre + spread) from 24 random bits: std::uniform_real_distribution
                // works out its generator's range with logarithms at every draw, and models have millions.
                const float low = fill.centre - fill.spread;
                const float width = 2 * fill.spread;
                const auto draw = [&low, &width](std::mt19937& bits) { return low + width * float(bits() >> 8) * 0x1.0p-24f; };
                const std::int64_t count = ggml_nelements(tensor);
                for (std::int64_t start = 0; start < count; start += block) {
                    values.resize(static_cast<std::size_t>(std::min(block, count - start)));
                    std::generate(values.begin(), values.end(), [&] { return draw(random); });
                    if (fill.adjust) {
                        for (std::size_t k = 0; k < values.size(); ++k)
                            values[k] = fill.adjust(start + static_cast<std::int64_t>(k), values[k]);
                    }
                    if (tensor->type == GGML_TYPE_F16) {
                        halves.resize(values.size());
                        ggml_fp32_to_fp16_row(values.data(), halves.data(), static_cast<std::int64_t>(values.size()));
                        out.write(reinterpret_cast<const char*>(halves.data()), static_cast<std::streamsize>(halves.size() * sizeof(ggml_fp16_t)));
                    } else {
                        out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
                    }
                }
                const std::size_t bytes = ggml_nbytes(tensor);
                const std::vector<char> padding((alignment - bytes % alignment) % alignment, '\0');
                out.write(padding.data(), static_cast<std::streamsize>(padding.size()));
            }
            out.close();
            if (!out) {
                ADD_FAILURE() << "could not write " << partial;
                return false;
            }
        }
        std::error_code error;
        std::filesystem::rename(partial, path, error);
        if (error) {
            ADD_FAILURE() << "could not rename " << partial << ": " << error.message();
            return false;
        }
        return true;
    }

private:
    struct Tensor {
        ggml_tensor* tensor;
        Fill fill;
    };
    GgufPtr m_gguf;
    GgmlPtr m_tensors;
    std::vector<Tensor> m_fills;
};

struct Size {
    const char* key;
    std::int64_t value;
};
void setSizes(gguf_context* keys, std::initializer_list<Size> sizes)
{
    for (const Size& size : sizes) {
        gguf_set_val_u32(keys, size.key, static_cast<std::uint32_t>(size.value));
    }
}

const Fill ones{1.0f, 0.05f};
const Fill small{0.0f, 0.05f};

} // namespace

std::string chatVocabPath()
{
    return NALTO_TEST_CHAT_VOCAB;
}

bool writeChatModel(const std::string& path, const ChatModelShape& shape, std::uint32_t seed)
{
    GgufPtr vocab(gguf_init_from_file(chatVocabPath().c_str(), {true, nullptr}));
    if (!vocab) {
        ADD_FAILURE() << "could not read the vocabulary " << chatVocabPath();
        return false;
    }
    const std::int64_t tokens = gguf_find_key(vocab.get(), "tokenizer.ggml.tokens");
    if (tokens < 0 || gguf_find_key(vocab.get(), "tokenizer.chat_template") < 0) {
        ADD_FAILURE() << chatVocabPath() << " lacks its tokens or its chat template";
        return false;
    }
    const auto vocabSize = static_cast<std::int64_t>(gguf_get_arr_n(vocab.get(), tokens));

    GgufWriter writer(4 + 9 * shape.layers);
    gguf_context* keys = writer.keys();
    // The tokenizer's keys (tokens, merges, special tokens, pre-tokenizer, chat template) as they are;
    // the vocabulary's own architecture and sizes give way to ours.
    gguf_set_kv(keys, vocab.get());
    for (std::int64_t k = gguf_get_n_kv(keys) - 1; k >= 0; --k) {
        const std::string key = gguf_get_key(keys, k);
        if (key.rfind("tokenizer.", 0) != 0 || (!shape.withChatTemplate && key == "tokenizer.chat_template")) {
            gguf_remove_key(keys, key.c_str());
        }
    }
    if (shape.withChatTemplate && !shape.chatTemplate.empty()) {
        gguf_set_val_str(keys, "tokenizer.chat_template", shape.chatTemplate.c_str());
    }
    gguf_set_val_str(keys, "general.architecture", "llama");
    gguf_set_val_str(keys, "general.name", "Nalto test chat model");
    setSizes(keys, {{"llama.context_length", shape.contextLength},
                    {"llama.embedding_length", shape.embedding},
                    {"llama.block_count", shape.layers},
                    {"llama.feed_forward_length", shape.feedForward},
                    {"llama.attention.head_count", shape.heads},
                    {"llama.attention.head_count_kv", shape.kvHeads},
                    {"llama.vocab_size", vocabSize}});
    gguf_set_val_f32(keys, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    gguf_set_val_f32(keys, "llama.rope.freq_base", 10000.0f);

    // The reply's tokens. Each gets a direction of its own, which its embedding carries far above the
    // random values and the layers' sums, and which the output row of the next one reads; every other
    // token carries the first direction, which the first reply token's row reads. After the final
    // norm that direction is about sqrt(embedding) against values below one, so the next token's
    // logit stands some thirty above every other's and sampling always takes it.
    std::vector<std::int64_t> reply;
    for (const std::string& text : shape.reply) {
        std::int64_t id = -1;
        for (std::int64_t t = 0; t < vocabSize && id < 0; ++t) {
            if (text == gguf_get_arr_str(vocab.get(), tokens, static_cast<std::size_t>(t)))
                id = t;
        }
        if (id < 0 || std::find(reply.begin(), reply.end(), id) != reply.end()) {
            ADD_FAILURE() << "\"" << text << "\" is no token of the vocabulary, or comes twice in the reply";
            return false;
        }
        reply.push_back(id);
    }
    if (reply.size() >= static_cast<std::size_t>(shape.embedding)) {
        ADD_FAILURE() << "a reply of " << reply.size() << " tokens needs more than " << shape.embedding << " embeddings";
        return false;
    }
    const std::int64_t width = shape.embedding;
    // The direction a token's embedding carries: 1 + its place in the reply, 0 for any other token.
    const auto direction = [&reply](std::int64_t token) -> std::int64_t {
        const auto at = std::find(reply.begin(), reply.end(), token);
        return at == reply.end() ? 0 : 1 + (at - reply.begin());
    };
    Fill embeddings(0.0f, 1.0f);
    Fill output(0.0f, shape.outputSpread);
    if (!reply.empty()) {
        embeddings.adjust = [direction, width](std::int64_t index, float drawn) {
            return index % width == direction(index / width) ? 30.0f : drawn;
        };
        output.adjust = [direction, width](std::int64_t index, float drawn) {
            const std::int64_t place = direction(index / width);
            return place > 0 && index % width == place - 1 ? 4.0f : drawn;
        };
    }

    const std::int64_t kv = static_cast<std::int64_t>(shape.embedding) / shape.heads * shape.kvHeads;
    // An output layer of its own: tied to random token embeddings, a model would mostly repeat the
    // token it just read.
    writer.add("token_embd.weight", {shape.embedding, vocabSize}, embeddings, GGML_TYPE_F16);
    writer.add("output_norm.weight", {shape.embedding}, ones);
    writer.add("output.weight", {shape.embedding, vocabSize}, output, GGML_TYPE_F16);
    for (int i = 0; i < shape.layers; ++i) {
        const std::string block = "blk." + std::to_string(i) + ".";
        writer.add(block + "attn_norm.weight", {shape.embedding}, ones);
        writer.addMatrix(block + "attn_q.weight", shape.embedding, shape.embedding);
        writer.addMatrix(block + "attn_k.weight", shape.embedding, kv);
        writer.addMatrix(block + "attn_v.weight", shape.embedding, kv);
        writer.addMatrix(block + "attn_output.weight", shape.embedding, shape.embedding);
        writer.add(block + "ffn_norm.weight", {shape.embedding}, ones);
        writer.addMatrix(block + "ffn_gate.weight", shape.embedding, shape.feedForward);
        writer.addMatrix(block + "ffn_up.weight", shape.embedding, shape.feedForward);
        writer.addMatrix(block + "ffn_down.weight", shape.feedForward, shape.embedding);
    }
    return writer.write(path, seed);
}

bool writeVisionProjector(const std::string& path, const ProjectorShape& shape, std::uint32_t seed)
{
    GgufWriter writer(16 + 16 * shape.layers);
    gguf_context* keys = writer.keys();
    gguf_set_val_str(keys, "general.architecture", "clip");
    gguf_set_val_str(keys, "general.name", "Nalto test vision projector");
    gguf_set_val_str(keys, "clip.projector_type", "mlp");
    gguf_set_val_bool(keys, "clip.has_vision_encoder", true);
    gguf_set_val_bool(keys, "clip.use_gelu", true);
    setSizes(keys, {{"clip.vision.embedding_length", shape.embedding},
                    {"clip.vision.feed_forward_length", shape.feedForward},
                    {"clip.vision.block_count", shape.layers},
                    {"clip.vision.projection_dim", shape.textEmbedding},
                    {"clip.vision.attention.head_count", shape.heads},
                    {"clip.vision.image_size", shape.imageSize},
                    {"clip.vision.patch_size", shape.patchSize}});
    gguf_set_val_f32(keys, "clip.vision.attention.layer_norm_epsilon", 1e-5f);
    // CLIP's own normalisation of the pixels.
    const float mean[] = {0.48145466f, 0.4578275f, 0.40821073f};
    const float deviation[] = {0.26862954f, 0.26130258f, 0.27577711f};
    gguf_set_arr_data(keys, "clip.vision.image_mean", GGUF_TYPE_FLOAT32, mean, 3);
    gguf_set_arr_data(keys, "clip.vision.image_std", GGUF_TYPE_FLOAT32, deviation, 3);

    const std::int64_t width = shape.embedding;
    const std::int64_t side = shape.imageSize / shape.patchSize;
    const std::int64_t patchValues = static_cast<std::int64_t>(shape.patchSize) * shape.patchSize * 3;
    writer.add("v.patch_embd.weight", {shape.patchSize, shape.patchSize, 3, width},
               {0.0f, 1.0f / std::sqrt(static_cast<float>(patchValues))});
    writer.add("v.class_embd", {width}, small);
    writer.add("v.position_embd.weight", {width, side * side + 1}, small);
    writer.add("v.pre_ln.weight", {width}, ones);
    writer.add("v.pre_ln.bias", {width}, small);
    for (int i = 0; i < shape.layers; ++i) {
        const std::string block = "v.blk." + std::to_string(i) + ".";
        for (const char* part : {"attn_q", "attn_k", "attn_v", "attn_out"}) {
            writer.addMatrix(block + part + ".weight", width, width);
            writer.add(block + part + ".bias", {width}, small);
        }
        for (const char* norm : {"ln1", "ln2"}) {
            writer.add(block + norm + ".weight", {width}, ones);
            writer.add(block + norm + ".bias", {width}, small);
        }
        writer.addMatrix(block + "ffn_up.weight", width, shape.feedForward);
        writer.add(block + "ffn_up.bias", {shape.feedForward}, small);
        writer.addMatrix(block + "ffn_down.weight", shape.feedForward, width);
        writer.add(block + "ffn_down.bias", {width}, small);
    }
    writer.add("v.post_ln.weight", {width}, ones);
    writer.add("v.post_ln.bias", {width}, small);
    writer.addMatrix("mm.0.weight", width, shape.textEmbedding);
    writer.add("mm.0.bias", {shape.textEmbedding}, small);
    writer.addMatrix("mm.2.weight", shape.textEmbedding, shape.textEmbedding);
    writer.add("mm.2.bias", {shape.textEmbedding}, small);
    return writer.write(path, seed);
}

bool writeSegmentationModel(const std::string& path, const SegmentationShape& shape, std::uint32_t seed)
{
    GgufWriter writer(256);
    gguf_context* keys = writer.keys();
    gguf_set_val_str(keys, "general.architecture", "pyannote-segmentation");
    const std::int64_t filters = shape.sincFilters, channels = shape.convChannels, hidden = shape.lstmHidden,
                       width = shape.linearWidth;
    setSizes(keys, {{"pyannote-segmentation.sample_rate", 16000}, {"pyannote-segmentation.window_samples", 160000},
                    {"pyannote-segmentation.sinc_filters", filters}, {"pyannote-segmentation.sinc_taps", 251},
                    {"pyannote-segmentation.sinc_stride", 10}, {"pyannote-segmentation.conv_channels", channels},
                    {"pyannote-segmentation.conv_taps", 5}, {"pyannote-segmentation.pool", 3},
                    {"pyannote-segmentation.lstm_layers", shape.lstmLayers}, {"pyannote-segmentation.lstm_hidden", hidden},
                    {"pyannote-segmentation.linear_layers", 2}, {"pyannote-segmentation.linear_width", width},
                    {"pyannote-segmentation.classes", 7}});
    // Shapes innermost first, as ggml counts them.
    writer.add("sincnet.wav_norm1d.weight", {1}, ones);
    writer.add("sincnet.wav_norm1d.bias", {1}, small);
    writer.add("sincnet.conv1d.0.weight", {251, 1, filters}, small);
    writer.add("sincnet.conv1d.1.weight", {5, filters, channels}, {0.0f, 1.0f / std::sqrt(5.0f * float(filters))});
    writer.add("sincnet.conv1d.1.bias", {channels}, small);
    writer.add("sincnet.conv1d.2.weight", {5, channels, channels}, {0.0f, 1.0f / std::sqrt(5.0f * float(channels))});
    writer.add("sincnet.conv1d.2.bias", {channels}, small);
    for (int stage = 0; stage < 3; ++stage) {
        const std::int64_t size = stage == 0 ? filters : channels;
        writer.add("sincnet.norm1d." + std::to_string(stage) + ".weight", {size}, ones);
        writer.add("sincnet.norm1d." + std::to_string(stage) + ".bias", {size}, small);
    }
    for (int layer = 0; layer < shape.lstmLayers; ++layer) {
        for (const std::string suffix : {"", "_reverse"}) {
            const std::string l = std::to_string(layer) + suffix;
            writer.addMatrix("lstm.weight_ih_l" + l, layer == 0 ? channels : 2 * hidden, 4 * hidden);
            writer.addMatrix("lstm.weight_hh_l" + l, hidden, 4 * hidden);
            writer.add("lstm.bias_ih_l" + l, {4 * hidden}, small);
            writer.add("lstm.bias_hh_l" + l, {4 * hidden}, small);
        }
    }
    writer.addMatrix("linear.0.weight", 2 * hidden, width);
    writer.add("linear.0.bias", {width}, small);
    writer.addMatrix("linear.1.weight", width, width);
    writer.add("linear.1.bias", {width}, small);
    writer.addMatrix("classifier.weight", width, 7);
    // Wide enough that one class leads, most likely one with a speaker, so that the voices of each
    // window are embedded as in a real meeting.
    writer.add("classifier.bias", {7}, {0.0f, 3.0f});
    return writer.write(path, seed);
}

bool writeEmbeddingModel(const std::string& path, const EmbeddingShape& shape, std::uint32_t seed)
{
    GgufWriter writer(512);
    gguf_context* keys = writer.keys();
    gguf_set_val_str(keys, "general.architecture", "wespeaker-resnet");
    setSizes(keys, {{"wespeaker-resnet.sample_rate", 16000}, {"wespeaker-resnet.filter_banks", 80},
                    {"wespeaker-resnet.base_channels", shape.baseChannels}, {"wespeaker-resnet.dimension", shape.dimension}});
    const std::uint32_t blocks[] = {3, 4, 6, 3};
    gguf_set_arr_data(keys, "wespeaker-resnet.blocks", GGUF_TYPE_UINT32, blocks, 4);
    auto conv = [&](const std::string& name, const std::string& norm, std::int64_t out, std::int64_t in, std::int64_t k) {
        writer.add(name + ".weight", {k, k, in, out}, {0.0f, 1.0f / std::sqrt(float(in * k * k))});
        writer.add(norm + ".scale", {out}, ones);
        writer.add(norm + ".shift", {out}, small);
    };
    conv("resnet.conv1", "resnet.bn1", shape.baseChannels, 1, 3);
    std::int64_t in = shape.baseChannels;
    for (int stage = 0; stage < 4; ++stage) {
        const std::int64_t out = std::int64_t{shape.baseChannels} << stage;
        for (std::uint32_t block = 0; block < blocks[stage]; ++block) {
            const std::string prefix = "resnet.layer" + std::to_string(stage + 1) + "." + std::to_string(block) + ".";
            conv(prefix + "conv1", prefix + "bn1", out, in, 3);
            conv(prefix + "conv2", prefix + "bn2", out, out, 3);
            if (block == 0 && (stage > 0 || in != out)) {
                conv(prefix + "shortcut.0", prefix + "shortcut.1", out, in, 1);
            }
            in = out;
        }
    }
    writer.addMatrix("resnet.seg_1.weight", 2 * in * 10, shape.dimension);
    writer.add("resnet.seg_1.bias", {shape.dimension}, small);
    return writer.write(path, seed);
}

} // namespace testsupport
