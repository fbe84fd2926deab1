#pragma once
// The speech analyzer: one recognition module fed 16 kHz mono audio, handing out its results as it goes.
// A file transcription, a language probe and a live lane all drive one the same way: set the context,
// feed the input, finalise, and collect the results that are final along the way.

#include "base/result.h"
#include "nalto/files/sound_file.h"
#include "nalto/model/locale.h"
#include "nalto/model/raw_segment.h"
#include "nalto/transcription/speech_assets.h"
#include "nalto/transcription/transcriber.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

// One result of an analyzer: a stretch of recognised text as runs, with the stretch's place on the
// input's timeline. Volatile results are guesses that a later result replaces; final ones stand.
struct AnalyzerResult {
    std::vector<TimedRun> runs;
    double start = 0; // seconds from the start of the input
    double end = 0;
    bool isFinal = true;
    // The engine's own probability (0 … 1) that the stretch is in the module's language, when the
    // module was asked for that evidence; none otherwise.
    std::optional<double> languageProbability;

    QString text() const; // the runs' texts joined as they are
};

// Audio for an analyzer: 16 kHz mono blocks in [-1, 1], in order.
class AnalyzerInput {
public:
    virtual ~AnalyzerInput() = default;
    // The next block, or none at the end of the input.
    virtual brisko::Result<std::optional<std::vector<float>>, TranscriptionError> next(std::stop_token stop) = 0;
    // Where the block `next` returned last begins, as a 16 kHz frame on the input's time line; none when
    // every block follows the one before it without a gap (a whole file). A live lane's blocks carry
    // their places on the track, so that results keep the recording's times across dropped audio.
    virtual std::optional<std::int64_t> startFrame() const { return std::nullopt; }
    // Seconds of audio already waiting after that block: how far a live reader has fallen behind the
    // call. A whole file is never behind.
    virtual double behind() const { return 0; }
};

// Which recognition module a transcription builds: the general speech transcriber, or the dictation
// transcriber that serves locales the first does not.
enum class AnalyzerModuleKind { speech, dictation };

struct AnalyzerModule {
    AnalyzerModuleKind kind = AnalyzerModuleKind::speech;
    Locale locale;
    // Ask the engine how sure it is of the language on every stretch it transcribes (language probes
    // and live lanes weigh their evidence with it).
    bool languageEvidence = false;
};

class SpeechAnalyzer {
public:
    // Called with every result, final or not, on the thread that feeds or finalises.
    using ResultHandler = std::function<void(const AnalyzerResult&)>;

    virtual ~SpeechAnalyzer() = default;

    // Words and phrases the audio may hold, in their order, to prime recognition.
    virtual brisko::Status<TranscriptionError> setContext(const QStringList& contextualStrings) = 0;
    // Feeds the whole input; returns the time of the last sample read, or none when the analyzer cannot
    // tell.
    virtual brisko::Result<std::optional<double>, TranscriptionError> analyzeSequence(AnalyzerInput& input,
                                                                                       std::stop_token stop) = 0;
    // Finalises every result up to `through` seconds and ends the analysis.
    virtual brisko::Status<TranscriptionError> finalizeAndFinish(double through, std::stop_token stop) = 0;
    // Finalises every result of the input fed so far and ends the analysis.
    virtual brisko::Status<TranscriptionError> finalizeAndFinishThroughEndOfInput(std::stop_token stop) = 0;
};

// What the transcriber knows of the recognition modules on this computer: which locales they serve,
// what their models are, and how to make an analyzer of one.
class SpeechModules {
public:
    virtual ~SpeechModules() = default;

    // The locale the speech transcriber uses for `locale` (which may differ from it), or none.
    virtual std::optional<Locale> speechEquivalent(const Locale& locale) = 0;
    // The identifiers of every locale the speech transcriber supports.
    virtual QStringList speechLocales() = 0;
    // The locale the dictation transcriber uses for `locale`, or none.
    virtual std::optional<Locale> dictationEquivalent(const Locale& locale) = 0;
    // The module as the asset check sees it: its locale and the model that serves it.
    virtual SpeechModule assets(const AnalyzerModule& module) = 0;
    // A fresh analyzer for the one module, its results handed to `results`.
    virtual brisko::Result<std::unique_ptr<SpeechAnalyzer>, TranscriptionError>
    makeAnalyzer(const AnalyzerModule& module, SpeechAnalyzer::ResultHandler results) = 0;

    // Keeps what the analyzers made while it lives share loaded (a model), so that analyses one after
    // the other load it once. The default holds nothing.
    virtual std::shared_ptr<const void> hold() { return nullptr; }
};

// A whole audio file as one analyzer input, read as 16 kHz mono.
class FileInput : public AnalyzerInput {
public:
    explicit FileInput(SoundFile& file) : m_file(file) {}
    brisko::Result<std::optional<std::vector<float>>, TranscriptionError> next(std::stop_token stop) override;

private:
    SoundFile& m_file;
    bool m_done = false;
};
