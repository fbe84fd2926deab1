#include "platform/speech/model_file_check.h"

#include "base/log.h"
#include "platform/speech/processor_check.h"
#include "platform/speech/speech_internal.h"

#include <ggml.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace platform::speech {

namespace {

// ggml's file magic, "lmgg" as little-endian bytes.
constexpr std::uint32_t ggmlMagic = 0x67676d6c;
constexpr std::int32_t longestTensorName = 1024;
constexpr std::int32_t longestVocabPiece = 1024;

// Reads little-endian values and skips blocks, never past the end the file's size gives.
class Reader {
public:
    Reader(std::istream& in, std::uint64_t size) : m_in(in), m_remaining(size) {}

    std::uint64_t remaining() const { return m_remaining; }

    bool skip(std::uint64_t count)
    {
        if (count > m_remaining) {
            return false;
        }
        m_in.seekg(static_cast<std::streamoff>(count), std::ios::cur);
        m_remaining -= count;
        return static_cast<bool>(m_in);
    }

    template <typename T>
    bool value(T& out)
    {
        if (sizeof(T) > m_remaining) {
            return false;
        }
        m_in.read(reinterpret_cast<char*>(&out), sizeof(T));
        m_remaining -= sizeof(T);
        return static_cast<bool>(m_in);
    }

    template <std::size_t N>
    bool values(std::array<std::int32_t, N>& out)
    {
        for (auto& item : out) {
            if (!value(item)) {
                return false;
            }
        }
        return true;
    }

    bool text(std::string& out, std::uint64_t count)
    {
        if (count > m_remaining) {
            return false;
        }
        out.resize(count);
        m_in.read(out.data(), static_cast<std::streamsize>(count));
        m_remaining -= count;
        return static_cast<bool>(m_in);
    }

private:
    std::istream& m_in;
    std::uint64_t m_remaining;
};

// The tensor records that follow a header, up to the end of the file: n_dims, name length, type,
// the dimensions, the name, then the data. At least one tensor, and nothing after the last. `dataBytes`
// is the data the records hold together.
ModelFileVerdict checkTensors(Reader& reader, std::uint64_t* dataBytes = nullptr)
{
    int tensors = 0;
    std::uint64_t total = 0;
    while (reader.remaining() > 0) {
        std::int32_t dims = 0;
        std::int32_t nameLength = 0;
        std::int32_t type = 0;
        if (!reader.value(dims) || !reader.value(nameLength) || !reader.value(type)) {
            return ModelFileVerdict::incomplete;
        }
        if (dims < 0 || dims > 4 || nameLength <= 0 || nameLength > longestTensorName || type < 0 || type >= GGML_TYPE_COUNT) {
            return ModelFileVerdict::incomplete;
        }
        std::uint64_t elements = 1;
        for (std::int32_t i = 0; i < dims; ++i) {
            std::int32_t extent = 0;
            if (!reader.value(extent)) {
                return ModelFileVerdict::incomplete;
            }
            if (extent <= 0) {
                return ModelFileVerdict::incomplete;
            }
            elements *= static_cast<std::uint64_t>(extent);
        }
        const auto block = static_cast<std::uint64_t>(ggml_blck_size(static_cast<ggml_type>(type)));
        if (block == 0 || elements % block != 0 || elements > (std::uint64_t{1} << 40)) {
            return ModelFileVerdict::incomplete;
        }
        const std::uint64_t bytes = elements / block * ggml_type_size(static_cast<ggml_type>(type));
        if (!reader.skip(static_cast<std::uint64_t>(nameLength)) || !reader.skip(bytes)) {
            return ModelFileVerdict::incomplete;
        }
        total += bytes;
        ++tensors;
    }
    if (dataBytes != nullptr) {
        *dataBytes = total;
    }
    return tensors > 0 ? ModelFileVerdict::complete : ModelFileVerdict::incomplete;
}

bool inRange(std::int64_t value, std::int64_t low, std::int64_t high)
{
    return value >= low && value <= high;
}

// The bytes of the weights a Parakeet model of these hyperparameters holds at the least: its matrices
// at the weight type (the engine keeps a few at 32-bit floats, which only adds to them) and the
// pre-encoder's 32-bit convolutions. The engine sizes its buffers from the hyperparameters before it
// reads a tensor, so a file that holds less asks it for memory it cannot fill, and it goes on to read
// into buffers it may not have got.
std::uint64_t parakeetWeightBytes(const std::array<std::int32_t, 15>& h)
{
    const std::int64_t vocab = h[0], state = h[2], layers = h[4], mels = h[5], ftype = h[6], subsampling = h[8],
                       channels = h[9], prediction = h[11], predictionLayers = h[12], durations = h[13];
    const ggml_type type = internal::weightType(static_cast<std::int32_t>(ftype)).value_or(GGML_TYPE_F32);
    const std::int64_t matrices = layers * 24 * state * state + (mels / subsampling) * channels * state +
                                  predictionLayers * 8 * prediction * prediction + prediction * (vocab + 1) +
                                  prediction * prediction + state * prediction + prediction * (vocab + durations + 1);
    const std::int64_t block = ggml_blck_size(type);
    const auto size = static_cast<std::int64_t>(ggml_type_size(type));
    return static_cast<std::uint64_t>(matrices / block * size + 2 * channels * channels * 4);
}

bool floats(Reader& reader, std::int64_t count)
{
    return count >= 0 && reader.skip(static_cast<std::uint64_t>(count) * sizeof(float));
}

} // namespace

ModelFileVerdict checkParakeetFile(std::istream& in, std::uint64_t size)
{
    Reader reader(in, size);
    std::uint32_t magic = 0;
    if (!reader.value(magic) || magic != ggmlMagic) {
        return ModelFileVerdict::otherKind;
    }
    // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_mels, ftype, n_fft,
    // subsampling_factor, n_subsampling_channels, n_conv_kernel, n_pred_dim, n_pred_layers,
    // n_tdt_durations, n_max_tokens.
    std::array<std::int32_t, 15> hparams{};
    if (!reader.values(hparams)) {
        return ModelFileVerdict::incomplete;
    }
    const std::int32_t mels = hparams[5];
    const std::int32_t fft = hparams[7];
    const std::int32_t durations = hparams[13];
    for (const std::int32_t value : hparams) {
        if (value < 0) {
            return ModelFileVerdict::otherKind;
        }
    }
    if (mels == 0 || fft < 2 || durations == 0) {
        return ModelFileVerdict::otherKind;
    }
    // The mel filters the engine applies to an n_fft spectrum: n_mels rows of n_fft/2 + 1 bins. Their
    // agreement with the hyperparameters is what tells this format from Whisper's, which shares the magic.
    std::int32_t filterMels = 0;
    std::int32_t filterBins = 0;
    if (!reader.value(filterMels) || !reader.value(filterBins)) {
        return ModelFileVerdict::incomplete;
    }
    if (filterMels != mels || filterBins != fft / 2 + 1) {
        return ModelFileVerdict::otherKind;
    }

    // Sizes the engine can build a model of: each positive and within bounds that keep its shapes
    // inside int (the bounds whisper.cpp's own check of these values sets), a head count that divides
    // the width, and at least one mel band per subsampled frame band.
    const std::int32_t state = hparams[2];
    const std::int32_t heads = hparams[3];
    const std::int32_t subsampling = hparams[8];
    const std::array<std::pair<std::int32_t, std::int32_t>, 15> bounds{{
        {1, 1 << 20}, {1, 1 << 20}, {1, 1 << 14}, {1, 1024}, {1, 1024}, {1, 1024}, {0, INT32_MAX}, {2, 1 << 16},
        {1, 64}, {1, 1 << 14}, {1, 1024}, {1, 1 << 14}, {1, 64}, {1, 1024}, {1, 1 << 16},
    }};
    for (std::size_t i = 0; i < hparams.size(); ++i) {
        if (!inRange(hparams[i], bounds[i].first, bounds[i].second)) {
            return ModelFileVerdict::incomplete;
        }
    }
    if (state % heads != 0 || mels < subsampling || !internal::weightType(hparams[6])) {
        return ModelFileVerdict::incomplete;
    }
    // The engine makes its matrices of the weight type before it reads the file: rows of the width and
    // of the pre-encoder's features must be whole blocks of it.
    const std::int64_t block = ggml_blck_size(*internal::weightType(hparams[6]));
    if (state % block != 0 || (std::int64_t{mels} / subsampling * hparams[9]) % block != 0) {
        return ModelFileVerdict::incomplete;
    }
    if (!floats(reader, std::int64_t{filterMels} * filterBins)) {
        return ModelFileVerdict::incomplete;
    }

    std::int32_t window = 0;
    if (!reader.value(window)) {
        return ModelFileVerdict::incomplete;
    }
    if (window < 0 || window > fft) {
        return ModelFileVerdict::otherKind;
    }
    if (!floats(reader, window) || !reader.skip(static_cast<std::uint64_t>(durations) * sizeof(std::uint32_t))) {
        return ModelFileVerdict::incomplete;
    }

    std::int32_t pieces = 0;
    if (!reader.value(pieces)) {
        return ModelFileVerdict::incomplete;
    }
    if (pieces <= 0) {
        return ModelFileVerdict::otherKind;
    }
    // The decoder scores n_vocab pieces and takes the blank for the id after the last piece read; a
    // vocabulary of another length lets it emit ids the vocabulary lacks.
    if (pieces != hparams[0]) {
        return ModelFileVerdict::incomplete;
    }
    for (std::int32_t i = 0; i < pieces; ++i) {
        std::uint32_t length = 0;
        if (!reader.value(length)) {
            return ModelFileVerdict::incomplete;
        }
        if (length > longestVocabPiece || !reader.skip(length)) {
            return ModelFileVerdict::incomplete;
        }
    }
    std::uint64_t weights = 0;
    const ModelFileVerdict verdict = checkTensors(reader, &weights);
    if (verdict == ModelFileVerdict::complete && weights < parakeetWeightBytes(hparams)) {
        return ModelFileVerdict::incomplete;
    }
    return verdict;
}

ModelFileVerdict checkSileroVadFile(std::istream& in, std::uint64_t size)
{
    Reader reader(in, size);
    std::uint32_t magic = 0;
    if (!reader.value(magic) || magic != ggmlMagic) {
        return ModelFileVerdict::otherKind;
    }
    std::int32_t typeLength = 0;
    if (!reader.value(typeLength)) {
        return ModelFileVerdict::incomplete;
    }
    std::string type;
    if (typeLength <= 0 || typeLength > 64) {
        return ModelFileVerdict::otherKind;
    }
    if (!reader.text(type, static_cast<std::uint64_t>(typeLength))) {
        return ModelFileVerdict::incomplete;
    }
    if (type.rfind("silero", 0) != 0) {
        return ModelFileVerdict::otherKind;
    }

    // Version (three numbers) and context size are informational. The engine's graph is built for
    // Silero's fixed layer widths and our callers for its 512-sample window, so those must match.
    std::array<std::int32_t, 5> head{};
    if (!reader.values(head)) {
        return ModelFileVerdict::incomplete;
    }
    const std::int32_t window = head[3];
    // Encoder layer count, then in, out and kernel size per layer, then LSTM input and hidden sizes and
    // the final convolution's in and out.
    constexpr std::array<std::int32_t, 1 + 4 * 3 + 4> expected{
        4, 129, 128, 3, 128, 64, 3, 64, 64, 3, 64, 128, 3, 128, 128, 128, 1,
    };
    std::array<std::int32_t, expected.size()> layout{};
    if (!reader.values(layout)) {
        return ModelFileVerdict::incomplete;
    }
    if (window != 512 || layout != expected) {
        return ModelFileVerdict::otherKind;
    }
    return checkTensors(reader);
}

namespace {

// Whisper's ggml files begin with this number, little-endian ("lmgg" as bytes); the rest of the layout
// is walked by whisperFileProblem.
ModelFileVerdict checkWhisperFile(std::istream& in, const std::string& path)
{
    constexpr std::uint32_t whisperMagic = 0x67676d6c;
    std::uint32_t magic = 0;
    in.read(reinterpret_cast<char*>(&magic), sizeof magic);
    if (!in || magic != whisperMagic) {
        return ModelFileVerdict::otherKind;
    }
    if (auto problem = internal::whisperFileProblem(path)) {
        qCInfo(Log::transcription(), "Refused the speech model %s: %s", path.c_str(), problem->c_str());
        return ModelFileVerdict::incomplete;
    }
    return ModelFileVerdict::complete;
}

} // namespace

std::optional<Error> checkBeforeLoading(const std::string& path, ModelFormat format)
{
    if (auto processor = checkProcessor()) {
        return processor;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file) {
        return Error{Error::Kind::missingFile, "The speech model file \u201c" + path + "\u201d could not be found."};
    }
    ModelFileVerdict verdict = ModelFileVerdict::complete;
    const char* kind = "";
    switch (format) {
    case ModelFormat::whisper:
        verdict = checkWhisperFile(file, path);
        kind = "Whisper speech model.";
        break;
    case ModelFormat::parakeet:
        verdict = checkParakeetFile(file, size);
        kind = "Parakeet speech model.";
        break;
    case ModelFormat::sileroVad:
        verdict = checkSileroVadFile(file, size);
        kind = "Silero voice activity model.";
        break;
    }
    switch (verdict) {
    case ModelFileVerdict::complete:
        return std::nullopt;
    case ModelFileVerdict::otherKind:
        return Error{Error::Kind::notAModel, "The file \u201c" + path + "\u201d is not a " + kind};
    case ModelFileVerdict::incomplete:
        break;
    }
    return engineRefused(path);
}

Error engineRefused(const std::string& path)
{
    return Error{Error::Kind::unreadable,
                 "The speech model \u201c" + path + "\u201d could not be loaded; it may be damaged or incomplete."};
}

} // namespace platform::speech
