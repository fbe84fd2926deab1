#pragma once
// What the live tests and the live preview's benchmark share: speech modules that serve the locales a
// test lists, a consumer that counts every captured frame, and a live model with random weights written
// to a folder.

#include "nalto/capture/audio_consumer.h"
#include "nalto/live/live_whisper.h"
#include "nalto/transcription/speech_analyzer.h"

#include "whisper_model_writer.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace livetest {

// Speech modules for the locales in `speech` and `dictation` (each the locale itself); each test makes
// its own analyzers.
class ScriptedLocales : public SpeechModules {
public:
    std::set<QString> speech;
    std::set<QString> dictation;

    std::optional<Locale> speechEquivalent(const Locale& locale) override;
    QStringList speechLocales() override;
    std::optional<Locale> dictationEquivalent(const Locale& locale) override;
    SpeechModule assets(const AnalyzerModule& module) override { return {module.locale, std::nullopt}; }
};

// An analyzer that reads its 16 kHz input block by block and hands each block with its place on the
// track (seconds) to `block`, which may hand out results. Finalising does nothing unless overridden.
class BlockAnalyzer : public SpeechAnalyzer {
public:
    using Block = std::function<void(double start, double end, const std::vector<float>& samples)>;
    explicit BlockAnalyzer(Block block) : m_block(std::move(block)) {}

    brisko::Status<TranscriptionError> setContext(const QStringList&) override { return {}; }
    brisko::Result<std::optional<double>, TranscriptionError> analyzeSequence(AnalyzerInput& input,
                                                                               std::stop_token stop) override;
    brisko::Status<TranscriptionError> finalizeAndFinish(double, std::stop_token stop) override
    {
        return finalizeAndFinishThroughEndOfInput(stop);
    }
    brisko::Status<TranscriptionError> finalizeAndFinishThroughEndOfInput(std::stop_token) override { return {}; }

private:
    Block m_block;
};

// Every frame capture delivers, per track (gaps included), counted without locks as capture asks.
class FrameCount : public AudioConsumer {
public:
    void consume(const platform::audio::AudioBuffer& buffer, AudioTrack track) override;
    void gap(uint64_t frames, const platform::audio::AudioFormat& format, AudioTrack track) override;
    void finish(AudioTrack) override {}
    uint64_t frames(AudioTrack track) const { return (track == AudioTrack::Mic ? m_mic : m_remote).load(); }

private:
    std::atomic<uint64_t> m_mic = 0;
    std::atomic<uint64_t> m_remote = 0;
};

// The live modules over a model of `size` with random weights (written under `folder` as the model
// row `rowName`) and the voice detector; none when the model cannot be written.
std::shared_ptr<LiveWhisperModules> writtenLiveModel(const QString& folder, const QString& rowName,
                                                     const testsupport::WhisperModelSize& size, int threads,
                                                     std::chrono::steady_clock::duration linger);

} // namespace livetest
