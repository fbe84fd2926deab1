#pragma once
// The computer's own speech recogniser as a transcriber: one recorded track file in, timed segments out,
// through a speech analyzer of the module that serves the locale. It also offers the language probe
// (how many words an excerpt gives in one language, and how surely) and the tally that the probe and
// every live lane fill.
//
// Every line logged here goes to the transcription category.

#include "base/result.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/transcription/speech_analyzer.h"
#include "nalto/transcription/transcriber.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class UserDefaults;
}

class WhisperTranscriber : public Transcriber {
public:
    // Which module a transcription prefers, stored as "dictation" or "general".
    enum class Engine { dictation, general };
    static QString rawValue(Engine engine);
    static std::optional<Engine> engineFromRaw(const QString& raw);

    // Words recognised and the word-weighted confidence of those that carried one, read and written
    // under one lock so that a reader always sees the three counters of one moment. A probe fills one;
    // so does every live lane, while the live preview reads it.
    class ProbeTally {
    public:
        struct Counts {
            double weighted = 0; // Σ confidence × words, over runs with a confidence
            double weight = 0;   // words of runs with a confidence
            qint64 words = 0;    // words of every run
            // weighted ÷ weight while weight is above 0.
            std::optional<double> meanConfidence() const;
        };

        // Adds one result's runs. A run's evidence is its confidence, weighed by the result's language
        // probability when the analyzer gave one: a recogniser forced into a language nobody speaks
        // tends to translate, confidently, and only the language probability tells it apart.
        void add(const AnalyzerResult& result);
        Counts read() const;

    private:
        mutable std::mutex m_lock;
        Counts m_counts; // under m_lock
    };

    struct ProbeResult {
        qint64 words = 0;
        std::optional<double> meanConfidence;
        friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
    };

    // Makes sure a module's model is installed before it is used (SpeechAssets::ensure in the app). Its
    // answer is not looked at; its failure ends the analysis.
    using AssetCheck = std::function<brisko::Result<bool, SpeechAssetsError>(const SpeechModule&, std::stop_token)>;

    // What the transcriber works with: the modules on this computer and the asset check.
    struct Dependencies {
        std::shared_ptr<SpeechModules> modules;
        AssetCheck assetCheck;
        // The region of the user's locale (none without one), read when a probe resolves its language.
        std::function<std::optional<QString>()> region;
    };
    // Whisper over the Models folder, the app's asset check and the user's region; the model's
    // address and the enabled languages are read from `defaults`, which must outlive the result.
    static Dependencies appDependencies(const platform::UserDefaults& defaults);

    WhisperTranscriber(Engine engine, QStringList vocabulary, Dependencies dependencies);

    brisko::Result<std::vector<RawSegment>, TranscriptionError> transcribe(const QString& path, const Locale& locale,
                                                                          std::stop_token stop) override;
    // Two or more files one after the other, each with all the engine's threads, over one loaded
    // model; the model's assets are checked once for all, and each file has its own result whatever
    // became of the others.
    Each transcribeEach(const std::vector<QString>& paths, const Locale& locale, std::stop_token stop) override;

    // The locale the speech transcriber uses for `locale`, when it supports that one; else none.
    static std::optional<Locale> supportedLocale(SpeechModules& modules, const Locale& locale);

    // Transcribes an excerpt in one candidate language and returns only how many words it gave and how
    // surely. "auto" fails with unsupportedLocale before anything is made.
    static brisko::Result<ProbeResult, TranscriptionError> probe(const Dependencies& dependencies, const QString& path,
                                                                 TranscriptionLocale language, std::stop_token stop = {});

    // One final result as segments: its runs split at pauses longer than 0.8 s.
    static std::vector<RawSegment> segments(const AnalyzerResult& result);

private:
    using PerResult = std::function<std::vector<RawSegment>(const AnalyzerResult&)>;
    static brisko::Result<std::vector<RawSegment>, TranscriptionError>
    analyze(const Dependencies& dependencies, const QString& path, const AnalyzerModule& module,
            const QStringList& vocabulary, const PerResult& perResult, std::stop_token stop);
    // analyze() once the assets are checked.
    static brisko::Result<std::vector<RawSegment>, TranscriptionError>
    analyzeChecked(SpeechModules& modules, const QString& path, const AnalyzerModule& module,
                   const QStringList& vocabulary, const PerResult& perResult, std::stop_token stop);
    // The module that transcribes in the locale: the speech transcriber's for the general engine
    // when it serves the locale, else dictation's; none when neither does.
    std::optional<AnalyzerModule> transcriptionModule(const Locale& locale) const;

    Engine m_engine;
    QStringList m_vocabulary;
    Dependencies m_dependencies;
};
