#include "platform/speech/speech_internal.h"

#include <ggml.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>

namespace platform::speech::internal {

namespace {

// Reads the file's parts in order and says where it stops making sense.
class Reader {
public:
    explicit Reader(const std::string& path) : m_in(path, std::ios::binary)
    {
        std::error_code error;
        m_size = std::filesystem::file_size(path, error);
        if (error) {
            m_size = 0;
        }
    }

    bool readInt(std::int32_t& value) { return readBytes(&value, sizeof value); }
    bool readBytes(void* into, std::uint64_t count)
    {
        if (count > remaining()) {
            return false;
        }
        m_in.read(static_cast<char*>(into), static_cast<std::streamsize>(count));
        m_position += count;
        return static_cast<bool>(m_in);
    }
    bool skip(std::uint64_t count)
    {
        if (count > remaining()) {
            return false;
        }
        m_position += count;
        m_in.seekg(static_cast<std::streamoff>(m_position));
        return static_cast<bool>(m_in);
    }
    std::uint64_t remaining() const { return m_size - m_position; }
    bool open() const { return static_cast<bool>(m_in); }

private:
    std::ifstream m_in;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
};

bool inRange(std::int32_t value, std::int32_t low, std::int32_t high)
{
    return value >= low && value <= high;
}

} // namespace

std::optional<ggml_type> weightType(std::int32_t ftype)
{
    if (ftype < 0) {
        return std::nullopt;
    }
    switch (static_cast<ggml_ftype>(ftype % GGML_QNT_VERSION_FACTOR)) {
    case GGML_FTYPE_ALL_F32:
    case GGML_FTYPE_MOSTLY_F16:
    case GGML_FTYPE_MOSTLY_BF16:
    case GGML_FTYPE_MOSTLY_Q4_0:
    case GGML_FTYPE_MOSTLY_Q4_1:
    case GGML_FTYPE_MOSTLY_Q1_0:
    case GGML_FTYPE_MOSTLY_Q5_0:
    case GGML_FTYPE_MOSTLY_Q5_1:
    case GGML_FTYPE_MOSTLY_Q8_0:
    case GGML_FTYPE_MOSTLY_MXFP4:
    case GGML_FTYPE_MOSTLY_NVFP4:
    case GGML_FTYPE_MOSTLY_Q2_K:
    case GGML_FTYPE_MOSTLY_Q3_K:
    case GGML_FTYPE_MOSTLY_Q4_K:
    case GGML_FTYPE_MOSTLY_Q5_K:
    case GGML_FTYPE_MOSTLY_Q6_K:
    case GGML_FTYPE_MOSTLY_IQ2_XXS:
    case GGML_FTYPE_MOSTLY_IQ2_XS:
    case GGML_FTYPE_MOSTLY_IQ3_XXS:
    case GGML_FTYPE_MOSTLY_IQ1_S:
    case GGML_FTYPE_MOSTLY_IQ1_M:
    case GGML_FTYPE_MOSTLY_IQ4_NL:
    case GGML_FTYPE_MOSTLY_IQ4_XS:
    case GGML_FTYPE_MOSTLY_IQ3_S:
    case GGML_FTYPE_MOSTLY_IQ2_S:
        return ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(ftype % GGML_QNT_VERSION_FACTOR));
    default:
        return std::nullopt;
    }
}

std::optional<std::string> whisperFileProblem(const std::string& path)
{
    Reader in(path);
    if (!in.open()) {
        return "the file cannot be read";
    }
    std::uint32_t magic = 0;
    if (!in.readBytes(&magic, sizeof magic)) {
        return "the file ends inside its header";
    }

    // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state,
    // n_text_head, n_text_layer, n_mels, ftype
    std::int32_t h[11] = {};
    for (std::int32_t& value : h) {
        if (!in.readInt(value)) {
            return "the file ends inside its header";
        }
    }
    const std::int32_t nVocab = h[0], audioState = h[2], audioHead = h[3], audioLayers = h[4], textState = h[6],
                       textHead = h[7], textLayers = h[8];
    // The engine places its special tokens (end of text, timestamps, languages) from id 50256 on, so a
    // vocabulary smaller than an English-only model's 51864 entries would send it past its tables.
    if (!inRange(nVocab, 51864, 1 << 20) || !inRange(h[1], 1, 1 << 16) || !inRange(audioState, 1, 1 << 16) ||
        !inRange(audioHead, 1, 1024) || !inRange(audioLayers, 1, 1024) || !inRange(h[5], 1, 1 << 16) ||
        textState != audioState || !inRange(textHead, 1, 1024) || !inRange(textLayers, 1, 1024) ||
        !inRange(h[9], 1, 1024) || audioState % audioHead != 0 || textState % textHead != 0) {
        return "its header holds sizes no Whisper model has";
    }
    if (!weightType(h[10])) {
        return "its header names a weight type the engine does not know";
    }
    // The engine makes its matrices, rows of the model's width, of that type before it reads the file.
    if (audioState % ggml_blck_size(*weightType(h[10])) != 0) {
        return "its width is not a whole number of its weight type's blocks";
    }

    std::int32_t melCount = 0;
    std::int32_t fftCount = 0;
    if (!in.readInt(melCount) || !in.readInt(fftCount)) {
        return "the file ends inside its mel filters";
    }
    if (!inRange(melCount, 0, 1024) || !inRange(fftCount, 0, 4096) ||
        !in.skip(std::uint64_t(melCount) * std::uint64_t(fftCount) * sizeof(float))) {
        return "the file ends inside its mel filters";
    }

    std::int32_t words = 0;
    if (!in.readInt(words) || !inRange(words, 0, nVocab)) {
        return "its vocabulary size does not fit the header";
    }
    for (std::int32_t i = 0; i < words; ++i) {
        std::int32_t length = 0;
        if (!in.readInt(length) || !inRange(length, 0, 4096) || !in.skip(std::uint64_t(length))) {
            return "the file ends inside its vocabulary";
        }
    }

    // Every tensor is named once: 11 of the whole model, 15 in each encoder block and 24 in each
    // decoder block.
    const std::int64_t expected = 11 + 15 * std::int64_t(audioLayers) + 24 * std::int64_t(textLayers);
    std::set<std::string> names;
    std::uint64_t dataBytes = 0;
    while (in.remaining() > 0) {
        std::int32_t dims = 0;
        std::int32_t nameLength = 0;
        std::int32_t type = 0;
        if (!in.readInt(dims) || !in.readInt(nameLength) || !in.readInt(type)) {
            return "the file ends inside a tensor's header";
        }
        if (!inRange(dims, 1, 4) || !inRange(nameLength, 1, 256) || !inRange(type, 0, GGML_TYPE_COUNT - 1)) {
            return "a tensor's header holds values no Whisper model has";
        }
        std::int64_t elements = 1;
        std::int32_t rowLength = 0;
        for (std::int32_t d = 0; d < dims; ++d) {
            std::int32_t extent = 0;
            if (!in.readInt(extent)) {
                return "the file ends inside a tensor's header";
            }
            if (!inRange(extent, 1, 1 << 30) || elements * extent > INT32_MAX) {
                return "a tensor's shape is larger than the engine can hold";
            }
            elements *= extent;
            if (d == 0) {
                rowLength = extent;
            }
        }
        std::string name(std::size_t(nameLength), '\0');
        if (!in.readBytes(name.data(), name.size())) {
            return "the file ends inside a tensor's header";
        }
        const auto blockSize = ggml_blck_size(ggml_type(type));
        const std::size_t typeSize = ggml_type_size(ggml_type(type));
        if (blockSize <= 0 || typeSize == 0 || rowLength % blockSize != 0) {
            return "the tensor \u201c" + name + "\u201d is of a type the engine does not read";
        }
        if (!in.skip(std::uint64_t(elements / blockSize) * typeSize)) {
            return "the file ends inside the tensor \u201c" + name + "\u201d";
        }
        dataBytes += std::uint64_t(elements / blockSize) * typeSize;
        if (!names.insert(name).second) {
            return "the tensor \u201c" + name + "\u201d appears twice";
        }
    }
    if (std::int64_t(names.size()) != expected) {
        return "it holds " + std::to_string(names.size()) + " tensors where its header needs " + std::to_string(expected);
    }
    // The engine sizes its buffers from the header before it reads a tensor: the weights the header
    // describes must be in the file. At the least its matrices at the header's weight type (12 of
    // width² in each encoder block, 16 in each decoder block, the token embedding) and the two
    // positional embeddings at 32-bit floats.
    const ggml_type type = *weightType(h[10]);
    const std::uint64_t state = std::uint64_t(audioState);
    const std::uint64_t matrices = (12 * std::uint64_t(audioLayers) + 16 * std::uint64_t(textLayers)) * state * state +
                                   std::uint64_t(nVocab) * state;
    const std::uint64_t needed = matrices / std::uint64_t(ggml_blck_size(type)) * ggml_type_size(type) +
                                 (std::uint64_t(h[1]) + std::uint64_t(h[5])) * state * sizeof(float);
    if (dataBytes < needed) {
        return "its tensors hold less than the model its header describes";
    }
    return std::nullopt;
}

} // namespace platform::speech::internal
