#include "platform/speech/speech_engine.h"

#include "base/log.h"
#include "platform/speech/engine_log.h"
#include "platform/speech/processor_check.h"
#include "platform/speech/speech_internal.h"

#include <whisper.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>
#include <utility>

namespace platform::speech {

namespace {

// Whisper's ggml model files begin with this number, little-endian ("lmgg" as bytes).
constexpr std::uint32_t whisperMagic = 0x67676d6c;

} // namespace

std::string engineVersion()
{
    return std::string("whisper.cpp ") + whisper_version() + " (ggml " + ggml_version() + ")";
}

std::string systemInfo()
{
    return whisper_print_system_info();
}

brisko::Result<WhisperModel, Error> WhisperModel::load(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return brisko::fail(Error{Error::Kind::missingFile, "The speech model file \u201c" + path + "\u201d could not be found."});
    }
    std::uint32_t magic = 0;
    file.read(reinterpret_cast<char*>(&magic), sizeof magic);
    if (!file || magic != whisperMagic) {
        return brisko::fail(Error{Error::Kind::notAModel, "The file \u201c" + path + "\u201d is not a Whisper speech model."});
    }
    file.close();

    const auto damaged = [&path] {
        return Error{Error::Kind::unreadable,
                     "The speech model \u201c" + path + "\u201d could not be loaded; it may be damaged or incomplete."};
    };
    if (auto problem = checkProcessor()) {
        return brisko::fail(std::move(*problem));
    }
    routeEngineLogs();
    if (auto problem = internal::whisperFileProblem(path)) {
        qCInfo(Log::transcription(), "Refused the speech model %s: %s", path.c_str(), problem->c_str());
        return brisko::fail(damaged());
    }
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    // No state of its own: each call makes the one it works in.
    whisper_context* context = whisper_init_from_file_with_params_no_state(path.c_str(), params);
    if (context == nullptr) {
        return brisko::fail(damaged());
    }
    return WhisperModel(context);
}

WhisperModel::WhisperModel(WhisperModel&& other) noexcept : m_context(std::exchange(other.m_context, nullptr)) {}

WhisperModel& WhisperModel::operator=(WhisperModel&& other) noexcept
{
    if (this != &other) {
        whisper_free(m_context);
        m_context = std::exchange(other.m_context, nullptr);
    }
    return *this;
}

WhisperModel::~WhisperModel()
{
    whisper_free(m_context);
}

bool WhisperModel::isMultilingual() const
{
    return whisper_is_multilingual(m_context) != 0;
}

} // namespace platform::speech
