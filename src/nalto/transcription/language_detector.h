#pragma once
// Which of the enabled languages a meeting is in. After the call the pipeline asks it for a meeting
// held in "auto": short excerpts of the recorded tracks are transcribed once in every candidate
// language and compared. During the call the live preview scores its languages from what it has
// transcribed and asks the same rule for the winner. The rule prefers the language the recogniser
// was most sure of, among those that gave enough words to judge.
//
// Every line logged here goes to the transcription category.

#include "base/result.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/transcription/transcriber.h"
#include "nalto/transcription/whisper_transcriber.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace LanguageDetector {

// One language's evidence. A list holds at most one score per language.
struct Score {
    TranscriptionLocale locale = TranscriptionLocale::enUS;
    qint64 words = 0;                     // every word recognised in that language
    std::optional<double> meanConfidence; // word-weighted, over the words that carried one

    friend bool operator==(const Score&, const Score&) = default;
};

// The language to take: among the scores with at least 12 words and at least a third of the best
// one's, the most confident; where some lack a confidence, the most confident at 0.6 or more, else the
// one with most words among those at 0.4 or more (or without one). `fallback` when none qualifies.
TranscriptionLocale pick(const std::vector<Score>& scores, TranscriptionLocale fallback);

// Adds evidence to the language's score, or appends one: words add up, confidences mix by words.
void add(TranscriptionLocale locale, qint64 words, std::optional<double> meanConfidence, std::vector<Score>& scores);

// "en-US 52w 0.81, de-DE 14w -"
QString describe(const std::vector<Score>& scores);

// Transcribes an excerpt file in one language: its word count and mean confidence.
using Probe = std::function<brisko::Result<WhisperTranscriber::ProbeResult, TranscriptionError>(
    const QString& excerpt, TranscriptionLocale language, std::stop_token stop)>;

// The app's probe: WhisperTranscriber::probe with the app's dependencies over `defaults`.
Probe appProbe(const platform::UserDefaults& defaults);

// Copies `length` seconds of the recording from `start` on into a new excerpt file in the data root's
// Scratch folder ("probe-<UUID>.caf", readable by its owner only), in the recording's own rate and
// channels. An empty stretch fails with noAudio.
brisko::Result<QString, TranscriptionError> makeProbe(const QString& file, double start, double length,
                                                      const QString& root);

// The scores of the recording (`duration` seconds long) in every candidate, from excerpts of 45 s at up
// to four places, stopping once a language has 40 words. Never fails: an excerpt that cannot be made
// is skipped, a language whose probe fails gives nothing (and is logged). Excerpts are removed.
std::vector<Score> probe(const QString& file, const std::vector<TranscriptionLocale>& candidates, double duration,
                         const Probe& transcribe, const QString& root, std::stop_token stop = {});

// The meeting's language from the remote recording, or the mic recording when the remote one gives
// too little; the first candidate when nothing decides ("en-US" without candidates). Never fails.
TranscriptionLocale detect(const QString& remote, const QString& mic, const std::vector<TranscriptionLocale>& candidates,
                           const Probe& transcribe, const QString& root, std::stop_token stop = {});

} // namespace LanguageDetector
