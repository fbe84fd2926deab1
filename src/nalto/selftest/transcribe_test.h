#pragma once
// --transcribe-test <audio file> [language] [mode] [--prompt "term, term"]: runs one file transcriber
// on the file and writes its timed segments to "transcribe-test.txt".
// --diarize-test <audio file>: runs the diarizer on the file and writes its speaker turns and the
// speakers heard to "diarize-test.txt".
// Both run the engines as the app does after a call, with the models of the data root's Models folder.

#include "nalto/transcription/diarization.h"
#include "nalto/transcription/transcriber.h"
#include "nalto/transcription/whisper_transcriber.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace TapSelfTest {

std::optional<int> transcribeTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults);
std::optional<int> diarizeTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults);

// What the transcription test runs: the file, its language identifier (passed on unchanged), the mode
// ("general", "dictation", "parakeet" or "parakeet-split") and the vocabulary terms.
struct TranscribeTestOptions {
    QString path;
    QString language = QStringLiteral("en-US");
    QString mode = QStringLiteral("general");
    QStringList terms;
    friend bool operator==(const TranscribeTestOptions&, const TranscribeTestOptions&) = default;
};

// The options of the arguments after the flag (the first is the path, the rest in any order): the
// language is the first later argument of five characters holding "-", the mode the first later
// argument that names one exactly, the terms those of "--prompt" (promptList). None without a path.
std::optional<TranscribeTestOptions> transcribeTestOptions(const QStringList& arguments);

// The engines a mode runs on: Whisper with an engine and a vocabulary, Parakeet with or without
// splitting at pauses.
struct TranscribeTestEngines {
    std::function<std::unique_ptr<Transcriber>(WhisperTranscriber::Engine engine, const QStringList& vocabulary)> whisper;
    std::function<std::unique_ptr<Transcriber>(bool splitAtPauses)> parakeet;

    // Whisper over the app's dependencies; Parakeet over a loader of its own and the voice gate. Both
    // read the models' addresses from `defaults`, which must outlive the engines.
    static TranscribeTestEngines app(const platform::UserDefaults& defaults);
};

// The transcriber of the options' mode: "general" is Whisper's general engine with the terms as its
// vocabulary; "dictation" its dictation engine without one; the two Parakeet modes Parakeet.
std::unique_ptr<Transcriber> transcribeTestTranscriber(const TranscribeTestOptions& options,
                                                       const TranscribeTestEngines& engines);

// The whole transcription test, on the calling (worker) thread: the report's lines.
QStringList runTranscribeTest(const TranscribeTestOptions& options, Transcriber& transcriber);

// The whole diarization test, on the calling (worker) thread: the report's lines.
QStringList runDiarizeTest(const QString& path, Diarizer& diarizer);

} // namespace TapSelfTest
