#pragma once
// Silero voice activity detection (the speech engine's ggml form) behind plain C++: for 16 kHz mono
// samples, the probability that someone speaks in each 512-sample window (32 ms). CPU only.

#include "base/result.h"
#include "platform/speech/speech_engine.h"

#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace platform::speech {

// Move-only.
class NALTO_SPEECH_API VoiceActivityModel {
public:
    // The samples one probability covers.
    static constexpr std::size_t windowSamples = 512;

    static brisko::Result<VoiceActivityModel, Error> load(const std::string& path);

    VoiceActivityModel(VoiceActivityModel&&) noexcept = default;
    VoiceActivityModel& operator=(VoiceActivityModel&&) noexcept = default;
    VoiceActivityModel(const VoiceActivityModel&) = delete;
    VoiceActivityModel& operator=(const VoiceActivityModel&) = delete;
    ~VoiceActivityModel() = default;

    // One probability in 0…1 per window, in order from the first sample: ceil(samples / 512) values.
    // The last window, when partial, is padded with silence (zeros) to 512 samples. Each call starts
    // from a fresh detector state, so calls on several threads at once do not meet. A stop ends the
    // call with an error of kind cancelled.
    brisko::Result<std::vector<float>, Error> probabilities(std::span<const float> samples16kMono, int threads,
                                                            std::stop_token stop) const;

private:
    explicit VoiceActivityModel(std::vector<char> file) : m_file(std::move(file)) {}
    // The checked model file, kept in memory: every call builds its own engine context from it.
    std::vector<char> m_file;
};

} // namespace platform::speech
