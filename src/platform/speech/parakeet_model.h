#pragma once
// A Parakeet TDT speech model (whisper.cpp's ggml format) behind plain C++: 16 kHz mono samples in,
// the pieces the model heard out, each with its times and probability. CPU only.

#include "base/result.h"
#include "platform/speech/speech_engine.h"

#include <span>
#include <stop_token>
#include <string>
#include <vector>

struct parakeet_context;

namespace platform::speech {

struct ParakeetToken {
    std::string text;   // the SentencePiece piece as the model spells it, its U+2581 word marker kept
    double start = 0;   // seconds from the first sample
    double end = 0;     // seconds from the first sample, never before start nor after the audio
    float probability = 0; // 0…1

    bool operator==(const ParakeetToken&) const = default;
};

// Move-only; frees the engine's context when it ends. transcribe() builds a fresh decoding state for
// each call, so one model serves several threads at once and no call sees another's decoder.
class NALTO_SPEECH_API ParakeetModel {
public:
    static brisko::Result<ParakeetModel, Error> load(const std::string& path);

    ParakeetModel(ParakeetModel&& other) noexcept;
    ParakeetModel& operator=(ParakeetModel&& other) noexcept;
    ParakeetModel(const ParakeetModel&) = delete;
    ParakeetModel& operator=(const ParakeetModel&) = delete;
    ~ParakeetModel();

    // The tokens in order of time. A stop ends the call with an error of kind cancelled.
    brisko::Result<std::vector<ParakeetToken>, Error> transcribe(std::span<const float> samples16kMono, int threads,
                                                                 std::stop_token stop) const;

private:
    explicit ParakeetModel(parakeet_context* context) : m_context(context) {}
    parakeet_context* m_context;
};

} // namespace platform::speech
