#include "platform/speech/speech_engine.h"

#include "platform/speech/engine_log.h"
#include "platform/speech/model_file_check.h"

#include <whisper.h>

#include <utility>

namespace platform::speech {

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
    if (auto refused = checkBeforeLoading(path, ModelFormat::whisper)) {
        return brisko::fail(std::move(*refused));
    }
    routeEngineLogs();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    // Flash attention (the engine's default): the encoder's working memory for a 30-s window drops to
    // about a quarter, and it runs quicker on the processor too.
    params.flash_attn = true;
    // No state of its own: each call makes the one it works in.
    whisper_context* context = whisper_init_from_file_with_params_no_state(path.c_str(), params);
    if (context == nullptr) {
        return brisko::fail(engineRefused(path));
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
