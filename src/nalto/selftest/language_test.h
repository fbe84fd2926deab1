#pragma once
// --language-test <recording>: shows what the speech modules support, which languages have their model
// installed or reserved, then looks closely at Polish (the dictation module's Polish locale, its model's
// status and two plain dictation runs over the first 45 s, and the speech module's Polish locale),
// probes those 45 s in Polish and in English as the language detection after a call does, reports the
// choice from those two probes, and finally runs the detection over the whole recording among the
// eight languages. Everything goes, line by line, into "language-test.txt"; the run ends with status 0
// whatever failed on the way. Every excerpt it makes is removed again.

#include "nalto/transcription/speech_assets.h"
#include "nalto/transcription/transcriber.h"
#include "nalto/transcription/whisper_transcriber.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace TapSelfTest {

std::optional<int> languageTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults);

// What the test asks and runs.
struct LanguageTestEnvironment {
    // The modules, the asset check and the region, as post-call transcription uses them.
    WhisperTranscriber::Dependencies speech;
    // Where the speech models are kept: their state and the reserved locales.
    std::shared_ptr<SpeechAssetInventory> inventory;
    // The identifiers of the locales the dictation module supports (none here: it has no engine).
    QStringList dictationLocales;
    // The data root, whose Scratch folder holds the excerpts.
    QString root;

    // Whisper over the Models folder, as after a call.
    static LanguageTestEnvironment app(const platform::UserDefaults& defaults);
};

// How a failure is named on the report: its area (the kind of error), its code within the area, and a
// full description naming both and the case, beyond the user's sentence.
struct ErrorIdentity {
    QString area;
    qint64 code = 0;
    QString full;
};
ErrorIdentity errorIdentity(const TranscriptionError& error);

// The asset status of a module as the report writes it: "installed", "supported" (its model can be
// fetched) or "unsupported".
QString assetStatus(SpeechModules& modules, SpeechAssetInventory& inventory, const AnalyzerModule& module);

// The whole test on the calling (worker) thread: the report's lines.
QStringList runLanguageTest(const QString& path, const LanguageTestEnvironment& environment);

} // namespace TapSelfTest
