#pragma once
// --live-test <audio file> [seconds, default 60] [frames per buffer, default 2048] [language, default
// en-US]: plays the file into a live preview as the mic track, in buffers of that size and at the pace
// of real time; a meeting's "mic.caf" brings its "remote.caf" beside it as the remote track, fed in
// 10 ms chunks that keep level with the mic. Then ends the preview and writes what it concluded (the
// detection, each running language's score, the language shown and the final lines) to
// "live-test.txt". "auto" runs the preview's detection among the eight languages.
//
// The test runs on the main loop: the preview's transcripts live on the main thread, and the waits
// between buffers leave the loop free for them.

#include "base/result.h"
#include "nalto/files/files_error.h"
#include "nalto/live/live_preview.h"
#include "nalto/live/live_transcript.h"
#include "nalto/model/audio_track.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/transcription/language_detector.h"
#include "platform/audio/audio_buffer.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace TapSelfTest {

std::optional<int> liveTestIfRequested(const QStringList& arguments, platform::UserDefaults& defaults);

struct LiveTestOptions {
    QString path;
    double seconds = 60;       // finite; may be 0 or below (nothing is played)
    uint32_t frames = 2048;    // per mic buffer; 0 plays nothing
    TranscriptionLocale language = TranscriptionLocale::enUS; // automatic detects among the eight
    friend bool operator==(const LiveTestOptions&, const LiveTestOptions&) = default;
};

// The options of the arguments after the flag, by position: the path (required), the seconds (a finite
// number), the frames (a whole decimal number from 0 to 4,294,967,295) and the language's raw value. A
// value that is missing or not acceptable takes the default; none without a path.
std::optional<LiveTestOptions> liveTestOptions(const QStringList& arguments);

// An audio file read in order, as float buffers of its own rate and channels.
class LiveTestSource {
public:
    virtual ~LiveTestSource() = default;
    virtual const platform::audio::AudioFormat& format() const = 0;
    virtual qint64 frames() const = 0;
    // The next frames, up to `capacity`; a buffer of no frames at the end of the file.
    virtual brisko::Result<platform::audio::AudioBuffer, FilesError> next(uint32_t capacity) = 0;
};

// The file through SoundFile.
brisko::Result<std::unique_ptr<LiveTestSource>, FilesError> openLiveTestSource(const QString& path);

// What the test plays into: the live preview in the app.
class LiveTestPreview {
public:
    virtual ~LiveTestPreview() = default;
    virtual void start() = 0;
    virtual void consume(const platform::audio::AudioBuffer& buffer, AudioTrack track) = 0;
    virtual void finish(AudioTrack track) = 0;
    virtual std::shared_future<void> stop() = 0;
    // What the preview concluded, as the report's lines after "Remote: ". Main thread, once stopped.
    virtual QStringList conclusion() const = 0;
};

// The lines of a preview's conclusion: "Detection: " (when there was one), a "Score " line per
// language, "Shown: " and the shown transcript's final lines sorted by start (equal starts keep their
// order), then its "Note: ". Without a transcript on show only the first two kinds.
QStringList liveTestConclusion(const std::optional<QString>& detected,
                               const std::vector<LanguageDetector::Score>& scores, const LiveTranscript* shown);

// The preview of the options' language: en-US and the languages the preview runs side by side for
// "auto" (the first three of the eight), else that language alone; an empty dictionary and no names of
// the user's own.
LivePreview::Inputs liveTestInputs(TranscriptionLocale language);

struct LiveTestEnvironment {
    std::function<brisko::Result<std::unique_ptr<LiveTestSource>, FilesError>(const QString& path)> open =
        &openLiveTestSource;
    std::function<std::unique_ptr<LiveTestPreview>(TranscriptionLocale language)> makePreview;
    // Told after each wait how late it ended against the schedule (benchmarks).
    std::function<void(std::chrono::steady_clock::duration late)> waited;

    // A LivePreview of the test's inputs whose languages `makeLanguage` makes, in the user's region.
    static LiveTestEnvironment over(LivePreview::MakeLanguage makeLanguage);
    // The live Whisper models of the Models folder, as the app's recordings run them.
    static LiveTestEnvironment app(const platform::UserDefaults& defaults);
};

// The whole test on the calling thread's loop: calls `done` once, on that thread, with the report's
// lines when they are complete. The returned object holds the run; letting it go ends the run.
std::shared_ptr<void> runLiveTest(const LiveTestOptions& options, const LiveTestEnvironment& environment,
                                  std::function<void(const QStringList& lines)> done);

} // namespace TapSelfTest
