#pragma once
// Whisper as a streaming recogniser for the live lanes. Whisper itself only transcribes a stretch of
// audio whole, so the live analyzer keeps the lane's unsettled audio in a window: about once a second
// of new audio it transcribes the window and hands the text out as a volatile result; once the voice
// detector finds a pause after speech, or the window reaches 20 s, the audio before that point is
// settled: transcribed once more, handed out as a final result, and taken out of the window. A lane
// that has fallen behind the call leaves out the volatile passes until it has caught up. Times are
// seconds on the track's time line, from the place of each input block.

#include "nalto/files/model_store.h"
#include "nalto/transcription/speech_analyzer.h"
#include "nalto/transcription/whisper_speech.h"
#include "platform/speech/speech_engine.h"
#include "platform/speech/voice_activity_model.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
class UserDefaults;
}

// How the live analyzer cuts its window.
struct LiveWindowing {
    double passInterval = 1.0;   // seconds of new audio between two volatile passes
    double longestWindow = 20.0; // seconds after which the window is settled whatever it holds
    double shortestPause = 0.5;  // seconds without voice after speech that settle what came before
    float voiceThreshold = 0.5;  // a detector window at or above this holds voice
};

class LiveWhisperAnalyzer : public SpeechAnalyzer {
public:
    // `voice` may be null: the window is then settled only at its longest.
    LiveWhisperAnalyzer(std::shared_ptr<const platform::speech::WhisperModel> model,
                        std::shared_ptr<const platform::speech::VoiceActivityModel> voice, AnalyzerModule module,
                        ResultHandler results, int threads, LiveWindowing windowing = {});

    brisko::Status<TranscriptionError> setContext(const QStringList& contextualStrings) override;
    // Reads the input to its end, handing out volatile and final results on the way. A stop ends it
    // with a cancellation.
    brisko::Result<std::optional<double>, TranscriptionError> analyzeSequence(AnalyzerInput& input,
                                                                               std::stop_token stop) override;
    brisko::Status<TranscriptionError> finalizeAndFinish(double through, std::stop_token stop) override;
    brisko::Status<TranscriptionError> finalizeAndFinishThroughEndOfInput(std::stop_token stop) override;

    // The time Whisper itself spent transcribing and detecting, summed over the analyzer's life.
    std::chrono::steady_clock::duration engineTime() const { return m_engineTime; }

private:
    // The settling of what lies before a pause or past the longest window, and with `guess` a volatile
    // result for the rest.
    brisko::Status<TranscriptionError> pass(bool guess, std::stop_token stop);
    brisko::Status<TranscriptionError> settle(std::size_t samples, std::stop_token stop);
    brisko::Status<TranscriptionError> updateVoice(std::stop_token stop);
    brisko::Result<platform::speech::Transcript, TranscriptionError> transcribe(std::size_t samples, bool languageShares,
                                                                              std::stop_token stop);
    double seconds(std::int64_t frame) const;
    void forget(std::size_t samples);

    std::shared_ptr<const platform::speech::WhisperModel> m_model;
    std::shared_ptr<const platform::speech::VoiceActivityModel> m_voice;
    AnalyzerModule m_module;
    ResultHandler m_results;
    int m_threads;
    LiveWindowing m_windowing;
    std::string m_prompt;

    std::vector<float> m_window;     // the unsettled audio
    std::int64_t m_windowStart = 0;  // its first sample's frame on the track
    std::size_t m_sincePass = 0;     // samples added since the last pass
    std::vector<float> m_voiceProbabilities; // one per detector window of m_window, from its start
    bool m_showingVolatile = false;  // a volatile result with text is out since the last final
    std::chrono::steady_clock::duration m_engineTime{};
};

// The live recognition modules: Whisper's live model in every locale the meeting languages resolve to,
// no dictation. The model is loaded by the first analyzer that needs it and shared by every lane (each
// transcription runs in a state of its own); once the last analyzer is gone it stays loaded for the
// lingering time, so that the lanes of the next language or the next call find it ready.
class LiveWhisperModules : public WhisperLanguages, public std::enable_shared_from_this<LiveWhisperModules> {
public:
    using VoiceLoader = std::function<std::shared_ptr<const platform::speech::VoiceActivityModel>()>;
    struct Options {
        int threads = 4;
        std::chrono::steady_clock::duration linger = std::chrono::seconds(60);
        LiveWindowing windowing;
    };

    LiveWhisperModules(QString modelsFolder, ModelRow row, VoiceLoader voice, Options options);
    ~LiveWhisperModules() override;
    // The app's: the live row in the Models folder, the post-call voice detector's model once it is
    // ready there (without it a window is settled only at its longest), and half the processor's
    // threads (one to four) for each transcription.
    // The rows are read from `defaults`, which must outlive the result.
    static std::shared_ptr<LiveWhisperModules> app(const platform::UserDefaults& defaults);

    brisko::Result<std::unique_ptr<SpeechAnalyzer>, TranscriptionError>
    makeAnalyzer(const AnalyzerModule& module, SpeechAnalyzer::ResultHandler results) override;

    // True while the model is loaded (in use or lingering).
    bool isLoaded() const;

private:
    void keepWhileLingering();

    QString m_folder;
    VoiceLoader m_voiceLoader;
    Options m_options;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::shared_ptr<const platform::speech::WhisperModel> m_kept; // under m_lock, while in use or lingering
    std::shared_ptr<const platform::speech::VoiceActivityModel> m_voice; // under m_lock
    int m_users = 0;                                   // under m_lock
    std::chrono::steady_clock::time_point m_lastUse;  // under m_lock
    bool m_ending = false;                             // under m_lock
    std::thread m_releaser;
};
