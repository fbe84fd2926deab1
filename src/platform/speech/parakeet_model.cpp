#include "platform/speech/parakeet_model.h"

#include "platform/speech/engine_log.h"
#include "platform/speech/model_file_check.h"

#include <parakeet.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::speech {

namespace {

// The engine counts token times in mel frames of PARAKEET_HOP_LENGTH samples.
constexpr double secondsPerFrame = double(PARAKEET_HOP_LENGTH) / PARAKEET_SAMPLE_RATE;

// ggml asks this between the nodes of every graph the engine computes (encoder, prediction and joint
// network), so a stop ends the work within one node. The mel spectrogram and the encoder's set-up for
// the audio's length come before the first node and are not interrupted; over ten minutes of audio
// they take seconds, which is one reason to transcribe long recordings in pieces.
bool stopRequested(void* data)
{
    return static_cast<const std::stop_token*>(data)->stop_requested();
}

struct StateFree {
    void operator()(parakeet_state* state) const { parakeet_free_state(state); }
};

Error cancelled()
{
    return Error{Error::Kind::cancelled, "The transcription was cancelled."};
}

} // namespace

brisko::Result<ParakeetModel, Error> ParakeetModel::load(const std::string& path)
{
    if (auto refused = checkBeforeLoading(path, ModelFormat::parakeet)) {
        return brisko::fail(std::move(*refused));
    }
    routeEngineLogs();
    parakeet_context_params params = parakeet_context_default_params();
    params.use_gpu = false;
    parakeet_context* context = parakeet_init_from_file_with_params_no_state(path.c_str(), params);
    if (context == nullptr) {
        return brisko::fail(engineRefused(path));
    }
    return ParakeetModel(context);
}

ParakeetModel::ParakeetModel(ParakeetModel&& other) noexcept : m_context(std::exchange(other.m_context, nullptr)) {}

ParakeetModel& ParakeetModel::operator=(ParakeetModel&& other) noexcept
{
    if (this != &other) {
        parakeet_free(m_context);
        m_context = std::exchange(other.m_context, nullptr);
    }
    return *this;
}

ParakeetModel::~ParakeetModel()
{
    parakeet_free(m_context);
}

brisko::Result<std::vector<ParakeetToken>, Error> ParakeetModel::transcribe(std::span<const float> samples16kMono, int threads,
                                                                            std::stop_token stop) const
{
    if (stop.stop_requested()) {
        return brisko::fail(cancelled());
    }
    if (samples16kMono.empty()) {
        return std::vector<ParakeetToken>{};
    }
    if (samples16kMono.size() > static_cast<std::size_t>(INT_MAX)) {
        return brisko::fail(Error{Error::Kind::failed, "The recording is too long to transcribe in one piece."});
    }

    // A state of its own for every call: the decoder's LSTM memory, the encoder output and the results
    // never pass from one call, or one thread, to another.
    std::unique_ptr<parakeet_state, StateFree> state(parakeet_init_state(m_context));
    if (!state) {
        return brisko::fail(Error{Error::Kind::failed,
                                  "The speech engine could not prepare to transcribe; the computer may be short of memory."});
    }

    parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    params.n_threads = std::max(1, threads);
    params.no_context = true;
    params.abort_callback = stopRequested;
    params.abort_callback_user_data = &stop;

    const int count = static_cast<int>(samples16kMono.size());
    const int status = parakeet_full_with_state(m_context, state.get(), params, samples16kMono.data(), count);
    if (status != 0) {
        if (stop.stop_requested()) {
            return brisko::fail(cancelled());
        }
        return brisko::fail(Error{Error::Kind::failed, "The speech engine could not transcribe the audio."});
    }

    // A token's duration may reach past the last frame; no time is given beyond the audio itself.
    const double length = double(count) / PARAKEET_SAMPLE_RATE;
    std::vector<ParakeetToken> tokens;
    const int segments = parakeet_full_n_segments_from_state(state.get());
    for (int segment = 0; segment < segments; ++segment) {
        const int n = parakeet_full_n_tokens_from_state(state.get(), segment);
        for (int i = 0; i < n; ++i) {
            const parakeet_token_data data = parakeet_full_get_token_data_from_state(state.get(), segment, i);
            const char* piece = parakeet_token_to_str(m_context, data.id);
            ParakeetToken token;
            token.text = piece != nullptr ? piece : "";
            token.start = std::clamp(double(data.t0) * secondsPerFrame, 0.0, length);
            token.end = std::clamp(double(data.t1) * secondsPerFrame, token.start, length);
            // The engine divides exp(logit) by the sum over the vocabulary in single precision; logits
            // past about 88 overflow that into a NaN, which is given as no confidence.
            token.probability = std::isfinite(data.p) ? std::clamp(data.p, 0.0f, 1.0f) : 0.0f;
            tokens.push_back(std::move(token));
        }
    }
    return tokens;
}

} // namespace platform::speech
