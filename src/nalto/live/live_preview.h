#pragma once
// The live preview of a meeting under way: both tracks transcribed as they are captured, into the
// transcript the live view shows. For a meeting held in "auto" it runs up to three languages side by
// side; a detector compares their evidence every 2 s and, once a language has 40 words or a track has
// 180 s of audio, keeps the winner and stops the others.
//
// The preview is a capture consumer: `consume` and `gap` come on the capture threads and only copy into
// a wait-free handoff per track (no lock, no allocation, no log, no wake-up); the preview's reader
// thread looks at the handoffs every 20 ms and passes the audio on to the languages, whose queues drop their oldest audio when they fall behind. Construction,
// `start` and the state happen on the main thread; the detector is a thread of its own that holds the
// preview weakly. Logs go to the transcription category.

#include "nalto/capture/audio_consumer.h"
#include "nalto/live/live_speakers.h"
#include "nalto/live/live_transcriber.h"
#include "nalto/live/live_transcript.h"
#include "nalto/model/locale.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/transcription/language_detector.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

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

// What the live view shows of a preview. Main thread only; a setter that assigns the value held
// notifies nobody.
class LivePreviewState : public QObject {
    Q_OBJECT
    Q_PROPERTY(LiveTranscript* transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(bool detecting READ detecting NOTIFY detectingChanged)

public:
    LivePreviewState(LiveTranscript* transcript, bool detecting, std::vector<TranscriptionLocale> languages,
                     const QStringList& ownNames, QObject* parent = nullptr);

    // The transcript on show.
    LiveTranscript* transcript() const { return m_transcript; }
    void setTranscript(LiveTranscript* transcript);
    // True while the language is still being detected.
    bool detecting() const { return m_detecting; }
    void setDetecting(bool detecting);
    // The enabled languages.
    const std::vector<TranscriptionLocale>& languages() const { return m_languages; }
    LiveSpeakers& speakers() const { return *m_speakers; }

signals:
    void transcriptChanged();
    void detectingChanged();

private:
    QPointer<LiveTranscript> m_transcript;
    bool m_detecting = false;
    std::vector<TranscriptionLocale> m_languages;
    LiveSpeakers* m_speakers; // a child
};

// The detector's waits between two looks: the steady clock in the app; tests move a clock of their own.
class DetectorClock {
public:
    virtual ~DetectorClock() = default;
    // Returns once `interval` has passed, or early with false once `stop` is requested.
    virtual bool sleep(std::chrono::steady_clock::duration interval, std::stop_token stop) = 0;
};

class SteadyDetectorClock : public DetectorClock {
public:
    bool sleep(std::chrono::steady_clock::duration interval, std::stop_token stop) override;
};

class LivePreview : public AudioConsumer, public std::enable_shared_from_this<LivePreview> {
public:
    // The transcription of one language in a locale, writing into a transcript.
    using MakeLanguage = std::function<std::shared_ptr<LiveLanguage>(const Locale&, LiveTranscript*)>;

    struct Inputs {
        // The language to fall back on and show first (startLanguage of the meeting's language).
        TranscriptionLocale usual = TranscriptionLocale::enUS;
        // Empty unless the meeting is in "auto": then liveLanguages with the usual language first.
        std::vector<TranscriptionLocale> candidates;
        // The enabled languages.
        std::vector<TranscriptionLocale> languages;
        // The user's full name and display name.
        QStringList ownNames;
        std::shared_ptr<LiveDictionary> dictionary;
    };
    struct Environment {
        MakeLanguage makeLanguage;
        // The region of the user's locale, for each language's engine locale.
        std::optional<QString> region;
        std::shared_ptr<DetectorClock> clock = std::make_shared<SteadyDetectorClock>();
    };

    static constexpr std::chrono::seconds pollInterval{2};
    static constexpr qint64 decisiveWords = 40;
    static constexpr double longestDetection = 180.0; // seconds of audio on a track

    // On the main thread. Languages whose engine locale cannot be resolved are not run.
    static std::shared_ptr<LivePreview> make(Inputs inputs, Environment environment);
    // The app's languages: a LiveTranscriber each.
    static MakeLanguage transcribers(LiveEngine engine);

    // Stop, and wait for the stop, first.
    ~LivePreview() override;
    LivePreview(const LivePreview&) = delete;
    LivePreview& operator=(const LivePreview&) = delete;

    LivePreviewState& state() const { return *m_state; }
    TranscriptionLocale usual() const { return m_usual; }
    // The engine locale of the usual language in the user's region, or none.
    std::optional<Locale> usualLocale() const;

    // Main thread, once capture runs: starts every language, and the detector when several run.
    void start();

    // From capture: each buffer is copied into the track's handoff, and the preview's reader thread
    // passes it on to the languages.
    void consume(const platform::audio::AudioBuffer& buffer, AudioTrack track) override;
    void gap(uint64_t frames, const platform::audio::AudioFormat& format, AudioTrack track) override;
    void finish(AudioTrack track) override;

    // Ends the detection and stops every running language at once; never blocks. The future is ready
    // once they and the detector have stopped. Later calls return the same future.
    std::shared_future<void> stop();

    // What the detection's decision does: keeps `language` running alone and shows its transcript,
    // then stops the others and waits for them. Nothing once stopped, or for a language that does not
    // run. Not on the main thread: the stopping lanes hand their last lines to it.
    void use(TranscriptionLocale language);

    // The summary of the detection's decision, once there was one:
    // "after 63 s: en-US 52w 0.81, de-DE 14w 0.38 → en-US".
    std::optional<QString> detected() const;
    // The evidence of each running language now, in their order.
    std::vector<LanguageDetector::Score> scores() const;
    // The languages running now, in their order.
    std::vector<TranscriptionLocale> running() const;
    // Seconds of audio of each track passed on to the languages.
    double clock(AudioTrack track) const;
    // Seconds of audio of a track that the handoff dropped because the reader fell behind.
    double droppedSeconds(AudioTrack track) const;

private:
    struct Running {
        TranscriptionLocale language;
        std::shared_ptr<LiveLanguage> transcriber;
        std::unique_ptr<LiveTranscript> transcript;
    };
    using Transcribers = std::vector<std::shared_ptr<LiveLanguage>>;

    LivePreview(Inputs inputs, Environment environment);

    // Capture's buffers on their way to the languages; shared with the reader thread and the stopper,
    // which may outlive the preview.
    struct Handover;

    std::shared_ptr<const Transcribers> transcribersNow() const;
    static void readHandover(std::stop_token stop, std::shared_ptr<Handover> handover);
    static void stopReading(Handover& handover, std::jthread& reader);
    void publishLocked(); // under m_lock: the list the reader passes audio on to
    std::vector<LanguageDetector::Score> scoresLocked() const;
    static void detect(std::stop_token stop, std::weak_ptr<LivePreview> preview, std::shared_ptr<DetectorClock> clock);
    bool decideIfReady();

    TranscriptionLocale m_usual;
    std::optional<QString> m_region;
    std::shared_ptr<DetectorClock> m_detectorClock;
    std::unique_ptr<LiveTranscript> m_fallbackTranscript; // shown when the usual language does not run
    std::unique_ptr<LivePreviewState> m_state;

    mutable std::mutex m_lock;
    std::vector<Running> m_running;                            // under m_lock
    std::shared_ptr<Handover> m_handover;                      // made first, never replaced
    std::jthread m_reader;                                     // under m_lock; the stopper takes it
    bool m_stopped = false;                                    // under m_lock
    std::jthread m_detector;                                   // under m_lock
    std::optional<QString> m_detected;                         // under m_lock
    std::vector<std::unique_ptr<LiveTranscript>> m_dropped;    // under m_lock: transcripts of stopped languages
    std::optional<std::shared_future<void>> m_stopping;        // under m_lock
    std::thread m_stopper;                                     // under m_lock
};
