// Fuzzes WhisperModel::load: our walk of the file and then whisper.cpp's loader (built here with the
// fuzz flags). A Whisper vocabulary holds at least 51,864 pieces, more than an input may, so the first
// byte picks what the rest is: even, the whole file; odd, the tensor records that follow the header,
// vocabulary and token embedding of a small model written once at start. Any file comes back as a
// model or as a refusal of the kinds a load gives, with a sentence; nothing crashes, reads out of
// bounds or leaks.
#include "model_file.h"
#include "platform/speech/speech_engine.h"
#include "whisper_model_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::int32_t int32At(const std::string& bytes, std::size_t offset)
{
    std::int32_t value = 0;
    if (offset + sizeof value > bytes.size()) {
        std::abort();
    }
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The small model's header, mel filters and vocabulary, then its token embedding's record.
std::string smallModelPrefix()
{
    testsupport::WhisperModelSize size;
    size.audioContext = 8;
    size.audioState = 4;
    size.audioHeads = 1;
    size.textContext = 4;
    size.textState = 4;
    size.textHeads = 1;
    size.mels = 8;
    const std::string path = fuzzing::modelPath(".small.bin");
    if (!testsupport::writeWhisperModel(path, size)) {
        std::abort();
    }
    std::ifstream in(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());

    std::size_t offset = 4 + 11 * 4;
    offset += 8 + std::size_t(int32At(file, offset)) * std::size_t(int32At(file, offset + 4)) * 4;
    const std::int32_t words = int32At(file, offset);
    offset += 4;
    for (std::int32_t i = 0; i < words; ++i) {
        offset += 4 + std::size_t(int32At(file, offset));
    }
    std::string prefix = file.substr(0, offset);
    // The writer stores matrices as 16-bit floats (type 1) and the rest as 32-bit ones.
    while (offset < file.size()) {
        const std::int32_t dims = int32At(file, offset);
        const std::int32_t nameLength = int32At(file, offset + 4);
        const std::int32_t type = int32At(file, offset + 8);
        std::size_t elements = 1;
        for (std::int32_t d = 0; d < dims; ++d) {
            elements *= std::size_t(int32At(file, offset + 12 + 4 * std::size_t(d)));
        }
        const std::size_t nameAt = offset + 12 + 4 * std::size_t(dims);
        const std::size_t end = nameAt + std::size_t(nameLength) + elements * (type == 1 ? 2 : 4);
        if (file.compare(nameAt, std::size_t(nameLength), "decoder.token_embedding.weight") == 0) {
            return prefix + file.substr(offset, end - offset);
        }
        offset = end;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::RemoveModel remove{".bin"};
    static const std::string prefix = smallModelPrefix();
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto& path = fuzzing::writeModel(data[0] % 2 == 0 ? std::string(rest) : prefix + std::string(rest));
    auto model = platform::speech::WhisperModel::load(path);
    fuzzing::requireModelOrRefusal(model);
    return 0;
}
