// Transcription and language detection with a loaded Whisper model. Each call works in a state of its
// own (the engine's buffers and caches for one audio), so threads may share one model.

#include "base/log.h"
#include "platform/speech/speech_engine.h"
#include "platform/speech/speech_internal.h"

#include <whisper.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace platform::speech {

namespace {

constexpr double sampleRate = WHISPER_SAMPLE_RATE;

struct StateFree {
    void operator()(whisper_state* state) const { whisper_free_state(state); }
};
using State = std::unique_ptr<whisper_state, StateFree>;

Error cancelled()
{
    return Error{Error::Kind::cancelled, "The transcription was cancelled."};
}

Error engineFailed()
{
    return Error{Error::Kind::failed, "The speech engine could not transcribe this audio."};
}

// The languages this model has tokens for: ids 0 … count-1 in the engine's list. English-only models
// have none; the multilingual ones 99, or 100 from large-v3 on.
int languageCount(whisper_context* context)
{
    if (whisper_is_multilingual(context) == 0) {
        return 0;
    }
    return whisper_token_translate(context) - whisper_token_sot(context) - 1;
}

// The model's languages by name, each weight of `weights` (one per language id) scaled so that they sum
// to 1.
template <typename Weight>
brisko::Result<std::map<std::string, float>, Error> scaledShares(const std::vector<Weight>& weights, int known)
{
    double sum = 0;
    for (int id = 0; id < known; ++id) {
        sum += weights[std::size_t(id)];
    }
    if (!(sum > 0)) {
        return brisko::fail(engineFailed());
    }
    std::map<std::string, float> probabilities;
    for (int id = 0; id < known; ++id) {
        probabilities.emplace(whisper_lang_str(id), float(weights[std::size_t(id)] / sum));
    }
    return probabilities;
}

// The engine ranks every language of its list, including one that a 99-language model has no token for
// (its "token" is then the translate task's). Only the model's own languages are kept, their shares
// scaled to sum to 1, which is the softmax over those languages alone.
brisko::Result<std::map<std::string, float>, Error> detectIn(whisper_context* context, whisper_state* state,
                                                              std::span<const float> samples, int threads)
{
    const int count = languageCount(context);
    if (count == 0) {
        return brisko::fail(Error{Error::Kind::language, "This speech model knows English only, so it cannot tell languages apart."});
    }
    if (samples.empty()) {
        return brisko::fail(Error{Error::Kind::language, "There is no audio to tell the language from."});
    }
    const auto window = static_cast<int>(std::min<std::size_t>(samples.size(), WHISPER_CHUNK_SIZE * WHISPER_SAMPLE_RATE));
    if (whisper_pcm_to_mel_with_state(context, state, samples.data(), window, threads) != 0) {
        return brisko::fail(engineFailed());
    }
    std::vector<float> shares(std::size_t(whisper_lang_max_id()) + 1, 0.0f);
    if (whisper_lang_auto_detect_with_state(context, state, 0, threads, shares.data()) < 0) {
        return brisko::fail(engineFailed());
    }
    return scaledShares(shares, std::min(count, int(shares.size())));
}

// The same shares, read off the window the state's last pass of the encoder left behind: the decoder's
// first step after the start token, as the engine's own detection takes it after its own encoding.
brisko::Result<std::map<std::string, float>, Error> sharesFromEncoded(whisper_context* context, whisper_state* state,
                                                                      int threads)
{
    const int known = languageCount(context);
    const whisper_token start = whisper_token_sot(context);
    if (known == 0 || whisper_decode_with_state(context, state, &start, 1, 0, threads) != 0) {
        return brisko::fail(engineFailed());
    }
    const float* logits = whisper_get_logits_from_state(state);
    std::vector<double> weights(static_cast<std::size_t>(known));
    double top = -std::numeric_limits<double>::infinity();
    for (int id = 0; id < known; ++id) {
        weights[std::size_t(id)] = logits[whisper_token_lang(context, id)];
        top = std::max(top, weights[std::size_t(id)]);
    }
    for (double& weight : weights) {
        weight = std::exp(weight - top);
    }
    return scaledShares(weights, known);
}

std::string mostLikely(const std::map<std::string, float>& probabilities)
{
    return std::max_element(probabilities.begin(), probabilities.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The engine's times are in hundredths of a second and come from what the model predicts: the last
// window's segment may end past the audio, and an unsure model may put a time before the one it gave
// last. Each time is held inside the audio and at or after the end before it.
std::vector<WhisperSegment> collect(whisper_context* context, whisper_state* state, std::size_t sampleCount)
{
    std::vector<WhisperSegment> segments;
    const double length = double(sampleCount) / sampleRate;
    const whisper_token firstSpecial = whisper_token_eot(context);
    double segmentFloor = 0;
    const int segmentCount = whisper_full_n_segments_from_state(state);
    for (int s = 0; s < segmentCount; ++s) {
        WhisperSegment segment;
        segment.text = whisper_full_get_segment_text_from_state(state, s);
        segment.start = std::clamp(double(whisper_full_get_segment_t0_from_state(state, s)) / 100, segmentFloor, length);
        segment.end = std::clamp(double(whisper_full_get_segment_t1_from_state(state, s)) / 100, segment.start, length);
        double tokenFloor = segment.start;
        const int tokenCount = whisper_full_n_tokens_from_state(state, s);
        for (int t = 0; t < tokenCount; ++t) {
            const whisper_token_data data = whisper_full_get_token_data_from_state(state, s, t);
            if (data.id >= firstSpecial) {
                continue;
            }
            WhisperToken token;
            token.id = data.id;
            token.text = whisper_token_to_str(context, data.id);
            token.probability = data.p;
            token.start = std::clamp(double(data.t0) / 100, tokenFloor, segment.end);
            token.end = std::clamp(double(data.t1) / 100, token.start, segment.end);
            tokenFloor = token.end;
            segment.tokens.push_back(std::move(token));
        }
        segmentFloor = segment.end;
        segments.push_back(std::move(segment));
    }
    return segments;
}

} // namespace

brisko::Result<std::map<std::string, float>, Error> WhisperModel::detectLanguage(std::span<const float> samples16kMono, int threads,
                                                                                 std::stop_token stop) const
{
    if (stop.stop_requested()) {
        return brisko::fail(cancelled());
    }
    const State state(whisper_init_state(m_context));
    if (!state) {
        return brisko::fail(engineFailed());
    }
    auto detected = detectIn(m_context, state.get(), samples16kMono, std::max(1, threads));
    if (stop.stop_requested()) {
        return brisko::fail(cancelled());
    }
    return detected;
}

brisko::Result<Transcript, Error> WhisperModel::transcribe(std::span<const float> samples16kMono, const TranscribeOptions& options,
                                                           std::stop_token stop) const
{
    if (stop.stop_requested()) {
        return brisko::fail(cancelled());
    }
    if (samples16kMono.size() > std::size_t(INT_MAX)) {
        return brisko::fail(Error{Error::Kind::failed, "This audio is too long to transcribe in one piece."});
    }
    const int threads = std::max(1, options.threads);
    State state(whisper_init_state(m_context));
    if (!state) {
        return brisko::fail(engineFailed());
    }

    Transcript transcript;
    std::string language = options.language;
    const int known = languageCount(m_context);
    if (known == 0) {
        if (!language.empty() && language != "en") {
            return brisko::fail(Error{Error::Kind::language, "This speech model knows English only and cannot transcribe \u201c" + language + "\u201d."});
        }
        language = "en";
    } else if (language.empty()) {
        if (samples16kMono.empty()) {
            return transcript;
        }
        auto detected = detectIn(m_context, state.get(), samples16kMono, threads);
        if (!detected) {
            return brisko::fail(detected.error());
        }
        transcript.languageProbabilities = std::move(detected.value());
        language = mostLikely(transcript.languageProbabilities);
    } else {
        const int id = whisper_lang_id(language.c_str());
        if (id < 0 || id >= known) {
            return brisko::fail(Error{Error::Kind::language, "This speech model does not know the language \u201c" + language + "\u201d."});
        }
        language = whisper_lang_str(id);
    }
    transcript.language = language;
    if (samples16kMono.empty()) {
        return transcript;
    }

    whisper_full_params params;
    if (options.decoding == Decoding::greedy) {
        params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.greedy.best_of = 1;
        params.temperature_inc = 0.0f; // no second run at a higher temperature
    } else {
        // Beam search with five beams and the engine's temperature fallback: the engine's own defaults
        // for file transcription.
        params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
        params.beam_search.beam_size = 5;
        params.greedy.best_of = 5;
    }
    params.single_segment = options.oneSegment;
    if (options.oneSegment) {
        // No more text for the audio's length than the engine lets a whole window hold: a decoder that
        // runs on past that is repeating itself.
        const double share = double(samples16kMono.size()) / double(WHISPER_CHUNK_SIZE * WHISPER_SAMPLE_RATE);
        const int whole = whisper_n_text_ctx(m_context) / 2 - 4;
        params.max_tokens = std::clamp(int(std::ceil(whole * std::min(share, 1.0))), 1, std::max(1, whole));
    }
    params.n_threads = threads;
    params.language = language.c_str();
    params.token_timestamps = true;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.print_special = false;
    params.initial_prompt = options.initialPrompt.empty() ? nullptr : options.initialPrompt.c_str();
    // The abort callback is asked before every step of the engine's computation; the encoder callback
    // before each 30-second window.
    params.abort_callback = [](void* token) { return static_cast<std::stop_token*>(token)->stop_requested(); };
    params.abort_callback_user_data = &stop;
    params.encoder_begin_callback = [](whisper_context*, whisper_state*, void* token) {
        return !static_cast<std::stop_token*>(token)->stop_requested();
    };
    params.encoder_begin_callback_user_data = &stop;

    const int status = whisper_full_with_state(m_context, state.get(), params, samples16kMono.data(), int(samples16kMono.size()));
    if (status == -7) {
        // The engine frees the state itself when it cannot grow its decoder cache.
        (void)state.release();
    }
    // An abort ends the engine's run with an error, or with the windows done so far as if complete:
    // either way the call was cancelled.
    if (stop.stop_requested()) {
        return brisko::fail(cancelled());
    }
    if (status != 0) {
        qCInfo(Log::transcription(), "The speech engine failed with status %d", status);
        return brisko::fail(engineFailed());
    }
    transcript.segments = collect(m_context, state.get(), samples16kMono.size());
    if (options.oneSegment && options.languageShares && known > 0 && !transcript.segments.empty()) {
        // A segment means the encoder ran, once, over the audio from its start.
        auto shares = sharesFromEncoded(m_context, state.get(), threads);
        if (!shares) {
            return brisko::fail(shares.error());
        }
        transcript.languageProbabilities = std::move(shares).value();
    }
    return transcript;
}

} // namespace platform::speech
