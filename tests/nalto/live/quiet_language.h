#pragma once
// A live language that runs nothing: it starts and stops at once and has no evidence to show. Tests
// and benchmarks derive from it to see what the preview hands a language.

#include "nalto/live/live_transcriber.h"

#include <future>

namespace livetest {

class QuietLanguage : public LiveLanguage {
public:
    void start() override {}
    std::shared_future<void> stop() override
    {
        std::promise<void> done;
        done.set_value();
        return done.get_future().share();
    }
    WhisperTranscriber::ProbeTally::Counts tally(AudioTrack) const override { return {}; }
    void consume(const platform::audio::AudioBuffer&, AudioTrack) override {}
    void gap(uint64_t, const platform::audio::AudioFormat&, AudioTrack) override {}
    void finish(AudioTrack) override {}
};

} // namespace livetest
