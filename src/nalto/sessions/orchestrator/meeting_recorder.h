#pragma once
// The recording of a meeting: the start attempt and the stop, pause and resume, the 2.0-second tick
// (the capture's health, following the tap to another meeting app, automatic recording), the live
// preview, the speaker reader and the calendar link made while recording. The recording coordinator
// makes the one instance and owns it (`SessionOrchestrator::recording()`); at the stop the meeting goes
// on to the work after a call. What the recording needs of the rest of the coordinator (its settings,
// the revision, the call reminders, the live models) goes through `Coordinator`; what it hands to the
// work after a call goes through `AfterCall`. Observed fields announce a change through `changed` only
// when the value really changes. Main thread; whatever waits for the disk or the audio
// server runs on a worker and comes back as values.

#include "nalto/model/auto_record_policy.h"
#include "nalto/model/recording_gate.h"
#include "nalto/model/recording_phase.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/sessions/orchestrator/observed_field.h"
#include "nalto/sessions/recording/recording_environment.h"
#include "nalto/store/session_store.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class AudioRecorder;
class CalendarService;
class CoordinatorLiveModels;
class LivePreview;
class LivePreviewState;
class SpeakerActivitySource;
class SpeakerEvents;
struct TickReading;
class RecordingCalendar;

namespace platform {
class UserDefaults;
}

class MeetingRecorder : public QObject, public ObservedFields<MeetingRecorder> {
    Q_OBJECT
public:
    using Phase = RecordingPhase;
    using StartFailure = RecordingPhase::StartFailure;
    using MeetingPtr = SessionStore::MeetingPtr;

    // The settings a recording follows, as they are when it reads them.
    struct Settings {
        TranscriptionLocale locale = TranscriptionLocale::automatic;
        std::vector<TranscriptionLocale> languages;
        TranscriptionLocale usualLanguage = TranscriptionLocale::enUS;
        bool liveTranscription = false;
        bool speakerNames = true;
        bool visualSpeakers = false;
        bool autoRecord = true;
        bool recordingReminder = true;
        bool calendarMatching = true;
    };

    // What the recording asks of the coordinator that owns it.
    class Coordinator {
    public:
        virtual ~Coordinator() = default;
        virtual Settings settings() const = 0;
        // Announces that stored meetings changed: the coordinator's `revision` goes up by one.
        virtual void raiseRevision() = 0;
        // Reads the calendar afresh for the call reminders (calendar access was just granted).
        virtual void restartCallReminders() = 0;
        // Installs the live models when the settings ask for them and nothing stands in the way.
        virtual void prepareLiveModels() = 0;
    };

    // What the recording hands to the work after a call.
    class AfterCall {
    public:
        virtual ~AfterCall() = default;
        // A stopped recording's meeting, marked processing, joins the processing queue; the queues drain.
        virtual void enqueueProcessing(const MeetingPtr& meeting) = 0;
        // A stopped recording that could not go on to processing, with the error's sentence.
        virtual void recordProcessingFailure(const MeetingPtr& meeting, const QString& error) = 0;
        // Tells the user of a recording cut short.
        virtual void setLastProcessingError(const std::optional<QString>& error) = 0;
        // Works off the queues once a recording or a start has ended: the passes waited for it.
        virtual void drainQueues() = 0;
    };

    // The coordinator's objects the recording uses; each outlives it. `calendar` may be absent.
    struct Services {
        SessionStore& store;
        platform::UserDefaults& defaults;
        CalendarService* calendar = nullptr;
        CoordinatorLiveModels& liveModels;
        // Where a stopped recording goes.
        AfterCall& afterCall;
        std::shared_ptr<RecordingGate> recordingGate;
    };

    // The observed fields, each announced through `changed` when its value really changes.
    enum class Field {
        phase,
        currentSession,
        captureDescription,
        micStalled,
        remoteSilent,
        isPaused,
        recorder,
        livePreview,
        livePreviews,
        provisionalCalendarMatches,
        speakerSource,
        speakersNeedAccessibility,
        startedAutomatically,
        tappedAppName,
        startQueued,
        isStarting,
        startTask,
        autoPolicy,
    };
    Q_ENUM(Field)

    static constexpr const char* couldNotStart = "Nalto couldn't start transcribing.";

    MeetingRecorder(Coordinator& coordinator, Services services, QObject* parent = nullptr);
    // A tick's read on the worker may be looking at the recorder that goes with this object: it ends first.
    ~MeetingRecorder() override;

    // What is being recorded: "Capturing " and the app's name, or "Capturing system audio" without one;
    // " · started automatically" follows for a recording that started by itself.
    static QString captureText(const std::optional<QString>& appName, bool automatic);

    // What the recording reaches outside the app's objects; the app sets it once before start-up.
    void setEnvironment(RecordingEnvironment environment);

    // --- fields ----------------------------------------------------------------------------------------
    const Phase& phase() const { return m_phase; }
    // Stores the phase (an equal one silently), sets the gate, and drains the queues once a recording
    // has ended with no start in progress.
    void setPhase(const Phase& phase);
    const MeetingPtr& currentSession() const { return m_currentSession; }
    const std::optional<QString>& captureDescription() const { return m_captureDescription; }
    bool micStalled() const { return m_micStalled; }
    bool remoteSilent() const { return m_remoteSilent; }
    bool isPaused() const { return m_isPaused; }
    AudioRecorder* recorder() const { return m_recorder.get(); }
    const std::shared_ptr<LivePreview>& livePreview() const { return m_livePreview; }
    const QHash<QUuid, std::shared_ptr<LivePreviewState>>& livePreviews() const { return m_livePreviews; }
    // The meeting's live preview is of no more use (its transcript is stored, or it failed).
    void dropLivePreview(const QUuid& id);
    const QSet<QUuid>& provisionalCalendarMatches() const { return m_provisionalCalendarMatches; }
    SpeakerActivitySource* speakerSource() const { return m_speakerSource.get(); }
    bool speakersNeedAccessibility() const { return m_speakersNeedAccessibility; }
    bool startedAutomatically() const { return m_startedAutomatically; }
    const std::optional<QString>& tappedAppName() const { return m_tappedAppName; }
    bool startQueued() const { return m_startQueued; }
    bool isStarting() const { return m_isStarting; }
    // Stores the flag (an equal one silently) and sets the gate; drains the queues when a start ends
    // with no recording running.
    void setIsStarting(bool starting);
    const std::optional<std::stop_source>& startTask() const { return m_startTask; }
    const AutoRecordPolicy& autoPolicy() const { return m_autoPolicy; }
    // Counting starts from nothing, and a recording that started by itself is no longer ended by itself.
    void resetAutoPolicy();

    // --- start and stop (meeting_recorder.cpp) -----------------------------------------------------

    struct RecordingStatus {
        bool isRecording = false;
        bool isStarting = false; // starting, or a start is queued
        bool isPaused = false;
        bool isFailed = false;
        friend bool operator==(const RecordingStatus&, const RecordingStatus&) = default;
    };
    RecordingStatus recordingStatus() const;

    // Asks for a start by hand; the outcome shows in `phase`. A failed phase is cleared first; while a
    // start is queued or under way, or a recording runs, nothing happens.
    void startRecording();
    // Ends the recording under way; nothing unless one runs. The recorder is cleared at once, so a
    // second stop meanwhile does nothing; the phase leaves recording once both track files are closed.
    void stopRecording();
    // Starts and waits for the outcome: none once a recording runs, else the sentence for the user.
    QCoro::Task<std::optional<QString>> startRecordingAndWait();
    // Resolved when the most recent start attempt has ended; any number of callers may await it.
    QFuture<void> startAttemptEnded() const { return m_startEnded; }
    // The final calendar match of a meeting about to be processed. It waits for the calendar's read,
    // never for the user: while calendar access is unanswered the meeting is processed without its
    // event and matched once access is granted.
    QCoro::Task<> matchCalendarAfterCall(MeetingPtr meeting);

    // --- the tick (recorder_tick.cpp) ----------------------------------------------------------------

    // One firing of the 2.0-second timer: what waits for the audio server is read on a worker, then
    // the two decisions run: capture health, then automatic recording.
    void tick();
    // Whether a tick's reading of the capture and the process list is still under way; a tick that
    // finds one under way is skipped.
    bool tickRunning() const { return m_tickRunning; }
    // The tick's decisions on what its worker read.
    void checkCaptureHealth();
    void pollAutoRecord();

    // --- pause and resume (recorder_pause.cpp) -------------------------------------------------------

    // Both tracks keep running and receive silence while paused; the meeting keeps the wall-clock
    // offsets from its start at which it was paused and resumed. Nothing happens unless a recording
    // runs and is not yet paused (pause) or is paused (resume).
    void pause();
    void resume();

signals:
    void changed(MeetingRecorder::Field field);

private:
    void updateGate(bool somethingEnded);
    void queueStart(bool automatic, std::optional<CaptureTarget> target);
    // One start attempt, on the main thread; an automatic start passes the target it found.
    QCoro::Task<> startRecordingBody(bool automatic, std::optional<CaptureTarget> target);
    void finishStartAttempt();
    void failStart(const QString& message, StartFailure reason);
    QCoro::Task<> stopRecordingBody();
    void startSpeakerSource(const MeetingPtr& meeting, Platform platform, bool trusted, bool screenCapture);
    void stopSpeakerSource();
    RecordingCalendar* calendarLinks();
    // Follows the tap to another meeting app: the title, the speaker reader and the description.
    void checkCaptureChange();
    QCoro::Task<> tickBody();
    // Stores a pause or resume moment of the meeting being recorded with those no save kept yet.
    void keepPause(const MeetingPtr& meeting, double offset);

    Coordinator& m_coordinator;
    SessionStore& m_store;
    platform::UserDefaults& m_defaults;
    CalendarService* const m_calendar;
    CoordinatorLiveModels* const m_liveModels;
    AfterCall& m_afterCall;
    const std::shared_ptr<RecordingGate> m_recordingGate;
    RecordingEnvironment m_recordingEnvironment;

    Phase m_phase;
    MeetingPtr m_currentSession;
    std::optional<QString> m_captureDescription;
    bool m_micStalled = false;
    bool m_remoteSilent = false;
    bool m_isPaused = false;
    // The recorder times its buffers on this clock: it goes with the recorder, never before it.
    std::shared_ptr<CaptureClock> m_recorderClock;
    std::unique_ptr<AudioRecorder> m_recorder;
    std::shared_ptr<LivePreview> m_livePreview;
    QHash<QUuid, std::shared_ptr<LivePreviewState>> m_livePreviews;
    QSet<QUuid> m_provisionalCalendarMatches;
    std::unique_ptr<SpeakerActivitySource> m_speakerSource;
    bool m_speakersNeedAccessibility = false;
    bool m_startedAutomatically = false;
    std::optional<QString> m_tappedAppName;
    bool m_startQueued = false;
    bool m_isStarting = false;
    std::optional<std::stop_source> m_startTask;
    AutoRecordPolicy m_autoPolicy;
    QList<double> m_unsavedPauses;
    QFuture<void> m_startEnded;
    std::shared_ptr<QPromise<void>> m_startPromise;
    SpeakerEvents* m_speakerEvents = nullptr;     // a child
    RecordingCalendar* m_calendarLinks = nullptr; // a child, made with the first calendar match

    // The tick: what its worker read, decided on the main thread. The stop and the destructor wait for
    // a read under way before the recorder it looks at goes.
    bool m_tickRunning = false;
    QFuture<void> m_tickRead;
    std::shared_ptr<const TickReading> m_tickReading;
};
