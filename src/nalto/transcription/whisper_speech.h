#pragma once
// Whisper as the computer's speech recogniser: the multilingual model that transcribes recorded
// meetings, the modules it offers, and an analyzer over it.
//
// The model is kept by the ModelStore in the data root's Models folder under the row below, fetched
// from below the setting AppSettings::whisperModelsBaseURL at the address, size and SHA-256 the
// published models table (nalto/files/published_models.h) gives for it.

#include "nalto/files/model_store.h"
#include "nalto/transcription/speech_analyzer.h"
#include "platform/speech/speech_engine.h"

#include <QUrl>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class UserDefaults;
}

namespace WhisperModels {

// The model that transcribes recorded meetings: multilingual, so one file serves every language.
inline constexpr const char* postCallSize = "large-v3-turbo";

// The model of the live preview: multilingual too, and small enough for two lanes of each running
// language to keep up with the call on a few threads.
inline constexpr const char* liveSize = "base";

// The row of a model size ("whisper-<size>", its file "ggml-<size>.bin"): for a size the published
// table holds, its pinned address below `base`, size and SHA-256; for any other, no address (the
// file is there only when placed by hand, and no download fetches it).
ModelRow modelRow(const QUrl& base, const QString& size = QString::fromLatin1(postCallSize));
// The post-call row below the base address stored in `defaults`, read afresh at each call.
ModelRow appRow(const platform::UserDefaults& defaults);
// The live model's row below the stored base address.
ModelRow appLiveRow(const platform::UserDefaults& defaults);

// Whether a meeting recorded now could not be transcribed for want of the model: the row is not ready
// in `modelsFolder`, and it cannot be fetched now, as the computer is offline (`online` false) or a
// file of the row lies at an address that is not https (the only kind the downloads fetch).
bool missingAndUnreachable(const QString& modelsFolder, const ModelRow& row, bool online);

// Whisper's code for the locale's language ("en", "de", "no" for Norwegian Bokmål).
std::string languageCode(const Locale& locale);

// A failure to load the row's model file, told the way the app tells the user of that model (as
// "the speech model", after the published table), without the file's path or name; any other
// failure as it is.
platform::speech::Error loadFailure(const platform::speech::Error& error, const ModelRow& row);

} // namespace WhisperModels

// A speech analyzer over a loaded Whisper model. The input is gathered whole; finalising transcribes
// it in the module's language and hands out each of Whisper's segments as one final result whose runs
// are its text tokens (a character split over tokens lands whole in the run where it ends).
class WhisperAnalyzer : public SpeechAnalyzer {
public:
    WhisperAnalyzer(std::shared_ptr<const platform::speech::WhisperModel> model, AnalyzerModule module,
                    ResultHandler results, int threads);

    brisko::Status<TranscriptionError> setContext(const QStringList& contextualStrings) override;
    brisko::Result<std::optional<double>, TranscriptionError> analyzeSequence(AnalyzerInput& input,
                                                                               std::stop_token stop) override;
    brisko::Status<TranscriptionError> finalizeAndFinish(double through, std::stop_token stop) override;
    brisko::Status<TranscriptionError> finalizeAndFinishThroughEndOfInput(std::stop_token stop) override;

    // The runs of one Whisper segment: its tokens with their times and probabilities, tokens that end
    // inside a character joined to the next, empty ones dropped.
    static std::vector<TimedRun> runs(const platform::speech::WhisperSegment& segment);

private:
    brisko::Status<TranscriptionError> transcribe(std::size_t sampleCount, std::stop_token stop);
    // Whisper's probability of the module's language on the 30-s window that holds `second`.
    brisko::Result<double, TranscriptionError> languageProbability(double second, std::size_t sampleCount,
                                                                   std::stop_token stop);

    std::shared_ptr<const platform::speech::WhisperModel> m_model;
    AnalyzerModule m_module;
    ResultHandler m_results;
    int m_threads;
    std::string m_prompt;
    std::vector<float> m_samples;
    std::map<std::size_t, double> m_languageByWindow;
};

// What every set of Whisper modules answers alike: Whisper's multilingual model serves the speech
// transcriber in every locale the meeting languages resolve to, each language whole whatever its
// region; there is no dictation transcriber; every module's asset is the one model row.
class WhisperLanguages : public SpeechModules {
public:
    explicit WhisperLanguages(ModelRow row);

    std::optional<Locale> speechEquivalent(const Locale& locale) override;
    QStringList speechLocales() override;
    std::optional<Locale> dictationEquivalent(const Locale& locale) override;
    SpeechModule assets(const AnalyzerModule& module) override;

    // Every identifier the meeting languages resolve to in some region.
    static QStringList supportedIdentifiers();

protected:
    ModelRow m_row;
};

// The modules on this computer, over the post-call row. The model is loaded on the first analyzer
// that needs it and let go once the last analyzer using it is gone.
class WhisperModules : public WhisperLanguages {
public:
    WhisperModules(QString modelsFolder, ModelRow row, int threads);
    // The Models folder, the post-call row (below the base address in `defaults`), and as many
    // threads as the processor has (at most 8).
    static std::shared_ptr<WhisperModules> app(const platform::UserDefaults& defaults);

    brisko::Result<std::unique_ptr<SpeechAnalyzer>, TranscriptionError>
    makeAnalyzer(const AnalyzerModule& module, SpeechAnalyzer::ResultHandler results) override;
    // The loaded model; nothing when it will not load (the analyzer made next tells why).
    std::shared_ptr<const void> hold() override;

private:
    brisko::Result<std::shared_ptr<const platform::speech::WhisperModel>, TranscriptionError> model();

    QString m_folder;
    int m_threads;
    std::mutex m_lock;
    std::weak_ptr<const platform::speech::WhisperModel> m_loaded; // under m_lock
};
