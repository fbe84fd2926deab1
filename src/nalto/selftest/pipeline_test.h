#pragma once
// --pipeline-test <meeting folder> [language] [whisper]: runs the whole post-call transcription on the
// folder's "mic.caf" and "remote.caf", as the app does after a call but without calendar, speaker
// activity or participants, and writes the meeting's Markdown transcript to "pipeline-test.md" under a
// comment with the time taken, the number of turns and the language used. "whisper" keeps Parakeet out:
// Whisper transcribes every language and no Parakeet model is loaded or fetched.

#include "nalto/model/transcription_locale.h"
#include "nalto/transcription/transcription_pipeline.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {
class UserDefaults;
}

namespace TapSelfTest {

std::optional<int> pipelineTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults);

struct PipelineTestOptions {
    QString folder;
    QString language = QStringLiteral("en-US"); // as given; a text that names no language detects it
    bool whisperOnly = false;
    friend bool operator==(const PipelineTestOptions&, const PipelineTestOptions&) = default;
};

// The options of the arguments after the flag: the folder first; the language is the first later
// argument other than "whisper", which may stand anywhere among them. None without a folder.
std::optional<PipelineTestOptions> pipelineTestOptions(const QStringList& arguments);

// The language the test asks for: the language named by its raw value, automatic for any other text.
TranscriptionLocale pipelineTestLanguage(const QString& language);

// The pipeline the test runs: `base` (the app's template in the program) without calendar, speaker
// activity, participants or measurement, offering the eight languages, with the user's dictionary
// from `defaults` as its glossary; with `whisperOnly`, Parakeet is never ready and never prepared.
TranscriptionPipeline pipelineTestPipeline(TranscriptionPipeline base, bool whisperOnly,
                                           const platform::UserDefaults& defaults);

// The whole test, on the calling (worker) thread: the report text.
QString runPipelineTest(const PipelineTestOptions& options, const TranscriptionPipeline& pipeline);

} // namespace TapSelfTest
