#pragma once
// Live transcription of both tracks of a recording in one language. Each track has a lane: the feed
// that capture fills, one speech analyzer that drains it on a thread of the lane's own, and a collector
// that turns the results into lines of the shared live transcript. Lanes are independent: a lane that
// cannot run, or fails, closes its own feed and leaves one note for the user, and the other lane and
// the recording go on. Lane work runs at a lower priority (nice 10), so that capture and the interface
// never wait for recognition.

#include "base/result.h"
#include "nalto/capture/audio_consumer.h"
#include "nalto/live/live_collector.h"
#include "nalto/live/live_feed.h"
#include "nalto/live/live_transcript.h"
#include "nalto/model/locale.h"
#include "nalto/transcription/speech_analyzer.h"
#include "nalto/transcription/whisper_transcriber.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

// Why a lane could not go on, beyond the engine's own failures.
struct LiveTranscriberError {
    enum class Case { noAudioFormat };
    Case kase = Case::noAudioFormat;

    // "the speech engine accepts no audio format for this track"
    QString description() const;
};

namespace LiveModule {
// The module for a locale: the speech transcriber when it serves the locale (even when dictation does
// too), else the dictation transcriber, else none. Its results carry language evidence for the tally.
std::optional<AnalyzerModule> make(SpeechModules& modules, const Locale& locale);
} // namespace LiveModule

// What the lanes work with.
struct LiveEngine {
    std::shared_ptr<SpeechModules> modules;
    // Whether the module's model is on the computer; a lane does not start without it.
    std::function<bool(const SpeechModule&)> isInstalled;
    // The format the module's analyzer takes for audio of a format, or none; 16 kHz mono float when
    // not set.
    std::function<std::optional<platform::audio::AudioFormat>(const AnalyzerModule&,
                                                              const platform::audio::AudioFormat&)>
        audioFormat;
    // How long a stop waits for the last words before it cancels.
    std::chrono::steady_clock::duration stopLimit = std::chrono::seconds(3);
    // Why the live model's last download between meetings failed, while it has not been tried again;
    // none while its download can still happen. Asked on the transcript's thread.
    std::function<std::optional<QString>()> downloadFailure = {};
};

// What the live preview runs for one language: the lanes of both tracks, fed from capture. LiveTranscriber
// in the app.
class LiveLanguage : public AudioConsumer {
public:
    // Starts the lanes. Once only.
    virtual void start() = 0;
    // Stops the lanes without blocking; the future is ready once they have stopped.
    virtual std::shared_future<void> stop() = 0;
    // The language evidence of a track's final results so far.
    virtual WhisperTranscriber::ProbeTally::Counts tally(AudioTrack track) const = 0;
};

class LiveTranscriber : public LiveLanguage {
public:
    // The notes a lane leaves for the user.
    static QString noModelNote();
    // Without a failure, that the model downloads after the call; after its download failed, that
    // failure's sentences.
    static QString notInstalledNote(const std::optional<QString>& downloadFailure = std::nullopt);
    static QString failedNote(const QString& description);

    // Builds the mic lane and the remote lane; nothing runs yet.
    LiveTranscriber(Locale locale, LiveTranscript* transcript, LiveEngine engine);
    // Stops and waits for whatever still runs, discarding its results. Stop (and wait) first when on
    // the transcript's thread: a lane may be waiting for that thread.
    ~LiveTranscriber() override;
    LiveTranscriber(const LiveTranscriber&) = delete;
    LiveTranscriber& operator=(const LiveTranscriber&) = delete;

    // Starts each lane's thread. Once only.
    void start() override;

    // From capture: the buffer goes to its track's feed at once (never waits for recognition).
    void consume(const platform::audio::AudioBuffer& buffer, AudioTrack track) override;
    void gap(uint64_t frames, const platform::audio::AudioFormat& format, AudioTrack track) override;
    void finish(AudioTrack track) override;

    // Stops both lanes at once and never blocks: each lane's feed is finished, the audio still queued
    // is analysed and finalised, and a lane that needs more than the stop limit for it is cancelled
    // (its last words are lost). The future is ready once every lane has stopped and logged how much
    // audio it dropped. Calling it again returns the same future.
    std::shared_future<void> stop() override;

    // The language evidence of a track's final results so far.
    WhisperTranscriber::ProbeTally::Counts tally(AudioTrack track) const override;
    // What a track's feed holds now.
    LiveFeed::Reading feed(AudioTrack track) const;

private:
    struct Lane;
    void run(Lane& lane);
    brisko::Status<QString> runBody(Lane& lane, const AnalyzerModule& module, std::stop_token stop);
    void stopLane(Lane& lane);
    // Sets the note made on the transcript's thread, unless a note is there already.
    void noteOnce(Lane& lane, const std::function<QString()>& note);
    void fail(Lane& lane, const QString& description);
    Lane& lane(AudioTrack track) const;

    Locale m_locale;
    QPointer<LiveTranscript> m_transcript;
    LiveEngine m_engine;
    std::map<AudioTrack, std::unique_ptr<Lane>> m_lanes;
    std::mutex m_stopLock;
    std::optional<std::shared_future<void>> m_stopped; // under m_stopLock
    std::thread m_stopper;                             // under m_stopLock
};
