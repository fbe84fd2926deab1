#pragma once
// The main-thread coordinator of a meeting's life: the recorder's phase, the work queues after a call,
// battery holds, sealing, retention and the notes shown to the user. The user's edits of stored
// meetings are a part of their own that it makes and owns (`edits()`, meeting_edits.h). The app makes
// exactly one and keeps it for the life of the process. Observed fields announce a change through
// `changed` only when the value really changes; constant fields are never announced.
//
// Creation sets every field to its start value and reads the settings; start() then hooks the summary
// model and the power source, starts the downloads the settings ask for, tidies what an earlier run left
// behind (the recording lock, Scratch, half-written and orphaned attachment files), recovers meetings
// left recording or processing, applies retention, drains the queues, starts the 2.0-second tick and
// the hourly retention check and starts watching for call reminders. Every closure handed to another
// object reaches the coordinator through a QPointer and does nothing once it is gone.

#include "nalto/files/session_audio.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/model/auto_record_policy.h"
#include "nalto/sessions/orchestrator/meeting_edits.h"
#include "nalto/sessions/orchestrator/orchestrator_services.h"
#include "nalto/model/recording_gate.h"
#include "nalto/model/recording_phase.h"
#include "nalto/store/session_store.h"
#include "nalto/transcription/transcription_pipeline.h"
#include "nalto/sessions/recording/recording_environment.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class AudioRecorder;
class CalendarService;
class LivePreview;
class LivePreviewState;
class QTimer;
class SpeakerActivitySource;
class SpeakerEvents;
struct TickReading;
class RecordingCalendar;

namespace OnScreenRun {
class ModelLoader;
}

namespace platform {
class UserDefaults;
}
namespace platform::power {
class WakeWatch;
}

class SessionOrchestrator : public QObject {
    Q_OBJECT
public:
    using Phase = RecordingPhase;
    using StartFailure = RecordingPhase::StartFailure;
    using MeetingPtr = SessionStore::MeetingPtr;

    // What the coordinator is made with. `store` and `defaults` must outlive it; `calendar` may be
    // absent until the calendar service is there. A service left empty gets its inert stand-in.
    struct Services {
        SessionStore* store = nullptr;
        TranscriptionPipeline pipeline;
        platform::UserDefaults* defaults = nullptr;
        CalendarService* calendar = nullptr;
        std::unique_ptr<CoordinatorSummaryModel> summaryModel;
        std::unique_ptr<CoordinatorPowerSource> power;
        // Makes the call reminders the first time the coordinator needs them (its start-up at the
        // latest); empty or answering none: reminders that observe nothing.
        std::function<std::unique_ptr<CoordinatorCallReminders>()> makeCallReminders;
        std::unique_ptr<CoordinatorLiveModels> liveModels;
        std::unique_ptr<CoordinatorPerformance> performance;
        // Loads the model folder for the on-screen reader; the llama.cpp loader when empty.
        std::shared_ptr<OnScreenRun::ModelLoader> onScreenLoader;
    };

    // The observed fields, each announced through `changed` when its value really changes.
    enum class Field {
        phase,
        currentSession,
        processingQueue,
        summaryQueue,
        summarizingID,
        onScreenQueue,
        readingID,
        summaryOnBattery,
        onScreenOnBattery,
        summaryHeldSince,
        onScreenHeldSince,
        isDraining,
        lastProcessingError,
        reprocessNotes,
        captureDescription,
        micStalled,
        remoteSilent,
        isPaused,
        selectedLocale,
        enabledLanguages,
        usualLanguage,
        revision,
        recorder,
        livePreview,
        livePreviews,
        provisionalCalendarMatches,
        liveTranscriptionEnabled,
        speakerSource,
        speakerNamesEnabled,
        speakersNeedAccessibility,
        visualSpeakersEnabled,
        autoRecordEnabled,
        startedAutomatically,
        tappedAppName,
        startQueued,
        isStarting,
        startTask,
        autoPolicy,
        autoTimer,
        retentionTimer,
        needsLeftoverSealing,
        sealingJobs,
        retentionRunning,
        calendarMatchingEnabled,
        callRemindersEnabled,
        recordingReminderEnabled,
        summariesEnabled,
        summariesOnBattery,
        onScreenAsked,
    };
    Q_ENUM(Field)

    static constexpr std::chrono::milliseconds tickInterval{2000};
    static constexpr std::chrono::seconds retentionInterval{3600};

    // Sets every field to its start value and loads the settings. Main thread.
    explicit SessionOrchestrator(Services services, QObject* parent = nullptr);
    ~SessionOrchestrator() override;

    // The start-up that follows creation (hooks, downloads, housekeeping, recovery, timers, call
    // reminders); the app calls it once its first surface shows, or before a recording asked for
    // earlier starts (it clears the last run's recording lock and scratch files). Never fails.
    void start();

    // The language to start with: the stored choice when it is one of the candidates ("auto" and the
    // enabled languages when two or more are enabled, else the single enabled language), else the first
    // candidate.
    static TranscriptionLocale initialLocale(TranscriptionLocale stored, const std::vector<TranscriptionLocale>& enabled);

    // Whether the live models may be prepared now: the coordinator exists, live transcription is on,
    // no recording runs or starts and nothing waits for processing. The closure holds the coordinator
    // weakly and has no side effects.
    std::function<bool()> liveModelsMayPrepare();

    // What is being recorded: "Capturing " and the app's name, or "Capturing system audio" without one;
    // " · started automatically" follows for a recording that started by itself.
    static QString captureText(const std::optional<QString>& appName, bool automatic);
    // The note after a meeting was transcribed again: none when it had no speaker names before;
    // otherwise the names carried over by timing (each once, in code-point order of their composed
    // form) and the names to pick again (in their order), as up to two sentences joined by a space.
    static std::optional<QString> reprocessNote(const QHash<QString, QString>& carried, const QStringList& repick,
                                                const QHash<QString, QString>& previous);

    // One firing of the 2.0-second timer: capture health, then automatic recording.
    void tick();

    // --- fields, in declaration order ---------------------------------------------------------------
    const Phase& phase() const { return m_phase; }
    // Stores the phase (an equal one silently), sets the gate, and drains the queues once a recording
    // has ended with no start in progress.
    void setPhase(const Phase& phase);
    const MeetingPtr& currentSession() const { return m_currentSession; }
    const std::vector<MeetingPtr>& processingQueue() const { return m_processingQueue; }
    const std::vector<MeetingPtr>& summaryQueue() const { return m_summaryQueue; }
    const std::optional<QUuid>& summarizingID() const { return m_summarizingID; }
    const std::vector<MeetingPtr>& onScreenQueue() const { return m_onScreenQueue; }
    const std::optional<QUuid>& readingID() const { return m_readingID; }
    const QSet<QUuid>& summaryOnBattery() const { return m_summaryOnBattery; }
    const QSet<QUuid>& onScreenOnBattery() const { return m_onScreenOnBattery; }
    CoordinatorPowerSource& power() const { return *m_power; }
    const QHash<QUuid, QDateTime>& summaryHeldSince() const { return m_summaryHeldSince; }
    const QHash<QUuid, QDateTime>& onScreenHeldSince() const { return m_onScreenHeldSince; }
    // The same gate for the life of the coordinator, handed to work that must give way to a recording.
    const std::shared_ptr<RecordingGate>& recordingGate() const { return m_recordingGate; }
    bool isDraining() const { return m_isDraining; }
    const std::optional<QString>& lastProcessingError() const { return m_lastProcessingError; }
    const QHash<QUuid, QString>& reprocessNotes() const { return m_reprocessNotes; }
    const std::optional<QString>& captureDescription() const { return m_captureDescription; }
    bool micStalled() const { return m_micStalled; }
    bool remoteSilent() const { return m_remoteSilent; }
    bool isPaused() const { return m_isPaused; }
    TranscriptionLocale selectedLocale() const { return m_selectedLocale; }
    const std::vector<TranscriptionLocale>& enabledLanguages() const { return m_enabledLanguages; }
    TranscriptionLocale usualLanguage() const { return m_usualLanguage; }
    int revision() const { return m_revision; }
    SessionStore& store() const { return m_store; }
    CalendarService* calendar() const { return m_calendar; }
    const TranscriptionPipeline& pipeline() const { return m_pipeline; }
    AudioRecorder* recorder() const { return m_recorder.get(); }
    const std::shared_ptr<LivePreview>& livePreview() const { return m_livePreview; }
    const QHash<QUuid, std::shared_ptr<LivePreviewState>>& livePreviews() const { return m_livePreviews; }
    const QSet<QUuid>& provisionalCalendarMatches() const { return m_provisionalCalendarMatches; }
    bool liveTranscriptionEnabled() const { return m_liveTranscriptionEnabled; }
    SpeakerActivitySource* speakerSource() const { return m_speakerSource.get(); }
    bool speakerNamesEnabled() const { return m_speakerNamesEnabled; }
    bool speakersNeedAccessibility() const { return m_speakersNeedAccessibility; }
    bool visualSpeakersEnabled() const { return m_visualSpeakersEnabled; }
    bool autoRecordEnabled() const { return m_autoRecordEnabled; }
    bool startedAutomatically() const { return m_startedAutomatically; }
    const std::optional<QString>& tappedAppName() const { return m_tappedAppName; }
    bool startQueued() const { return m_startQueued; }
    bool isStarting() const { return m_isStarting; }
    // Stores the flag (an equal one silently) and sets the gate; drains the queues when a start ends
    // with no recording running.
    void setIsStarting(bool starting);
    const std::optional<std::stop_source>& startTask() const { return m_startTask; }
    const AutoRecordPolicy& autoPolicy() const { return m_autoPolicy; }
    QTimer* autoTimer() const { return m_autoTimer; }
    QTimer* retentionTimer() const { return m_retentionTimer; }
    bool needsLeftoverSealing() const { return m_needsLeftoverSealing; }
    int sealingJobs() const { return m_sealingJobs; }
    // Whether retention's file work is under way on a background thread.
    bool retentionRunning() const { return m_retentionRun != nullptr; }
    bool calendarMatchingEnabled() const { return m_calendarMatchingEnabled; }
    bool callRemindersEnabled() const { return m_callRemindersEnabled; }
    // Made on first use and kept for the life of the coordinator.
    CoordinatorCallReminders& callReminders();
    bool recordingReminderEnabled() const { return m_recordingReminderEnabled; }
    CoordinatorSummaryModel& summaryModel() const { return *m_summaryModel; }
    bool summariesEnabled() const { return m_summariesEnabled; }
    bool summariesOnBattery() const { return m_summariesOnBattery; }
    const QSet<QUuid>& onScreenAsked() const { return m_onScreenAsked; }

    // The switches of the settings: each stores the value (an equal one silently), writes it to its
    // settings key and then applies its effect, also when the value was already stored: auto-record
    // starts a fresh policy; calendar matching and call reminders restart the reminders; live
    // transcription prepares the live models; summaries on start the model's download, off drop the
    // waiting summary and on-screen work; summaries on battery drain the queues.
    void setAutoRecordEnabled(bool on);
    void setCalendarMatchingEnabled(bool on);
    void setCallRemindersEnabled(bool on);
    void setSummariesEnabled(bool on);
    void setSummariesOnBattery(bool on);
    void setLiveTranscriptionEnabled(bool on);
    void setSpeakerNamesEnabled(bool on);
    void setVisualSpeakersEnabled(bool on);
    void setRecordingReminderEnabled(bool on);

    // Any caller may clear the latest failure of the work after a call (the menu's Dismiss does).
    void setLastProcessingError(const std::optional<QString>& error);

    CoordinatorLiveModels& liveModels() const { return *m_liveModels; }
    platform::UserDefaults& defaults() const { return m_defaults; }
    CoordinatorPerformance& performance() const { return *m_performance; }

    // The languages offered for meetings (never empty: an empty list keeps English alone); the
    // meeting language and the usual language follow them, then the live models are prepared.
    void setEnabledLanguages(std::vector<TranscriptionLocale> languages);
    // The language of new meetings and the usual language, each written to its key.
    void setSelectedLocale(TranscriptionLocale locale);
    void setUsualLanguage(TranscriptionLocale locale);

    // --- summary and on-screen passes, their status and requests (orchestrator_passes.cpp) ---------

    // Where one pass of one meeting stands, as the cards show it.
    struct PassStatus {
        enum class Kind { none, queued, working, current, outdated, failed };
        Kind kind = Kind::none;
        QString message; // the stored error of a failed pass
        static PassStatus of(Kind kind) { return {kind, {}}; }
        static PassStatus failed(QString message) { return {Kind::failed, std::move(message)}; }
        bool operator==(const PassStatus&) const = default;
    };
    PassStatus summaryStatus(const MeetingPtr& meeting) const;
    PassStatus onScreenStatus(const MeetingPtr& meeting) const;

    // Queue a done meeting's summary / on-screen reading. A user's summary request may run on battery
    // and lets an already queued one do so; a user's on-screen request retries failed files and
    // replaces edited text.
    void enqueueSummary(const MeetingPtr& meeting, bool userAsked);
    void enqueueOnScreen(const MeetingPtr& meeting, bool userAsked);
    // Lets a queued meeting's pass run on battery; nothing for a meeting that is not queued.
    void summarizeOnBattery(const MeetingPtr& meeting);
    void runOnScreenOnBattery(const MeetingPtr& meeting);
    bool isSummaryHeldOnBattery(const MeetingPtr& meeting) const;
    bool isOnScreenHeldOnBattery(const MeetingPtr& meeting) const;
    // The battery rule: on a computer with a battery that runs on it, with the setting off and the
    // meeting not allowed by the user, the work waits for mains power.
    bool isHeldOnBattery(const MeetingPtr& meeting, const QSet<QUuid>& allowed) const;
    // No recording, nothing to process, no pass running and no summary or on-screen work that a model
    // could run now.
    bool isIdle() const;

    // The passes the work queue awaits, main thread. The summary pass stores the summary (and the
    // title of a meeting that still has its automatic one) or the error's sentence. The on-screen pass
    // answers false only when a recording stopped the reader; the meeting then stays queued.
    QCoro::Task<> summarizeSession(MeetingPtr meeting);
    QCoro::Task<bool> readOnScreen(MeetingPtr meeting);

    // --- the user's edits of stored meetings and their attached files (meeting_edits.cpp) ----------
    // Made with the coordinator and kept for its life; they announce their own fields.
    MeetingEdits& edits() const { return *m_edits; }

    // --- recording start and stop (session_orchestrator_recording.cpp) -----------------------------

    // What the recording reaches outside the app's objects; the app sets it once before start().
    void setRecordingEnvironment(RecordingEnvironment environment);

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

    static constexpr const char* couldNotStart = "Nalto couldn't start transcribing.";

    // --- the work after a call (session_orchestrator_queues.cpp, session_orchestrator_processing.cpp,
    //     session_orchestrator_recovery.cpp) ----------------------------------------------------------

    // What that work reaches outside the coordinator's objects; tests replace parts of it.
    struct WorkEnvironment {
        // `stop` is requested when the coordinator goes (the app quits): the run then ends early, and
        // what it gives is not used.
        using Transcribe = std::function<brisko::Result<TranscriptionPipeline::Output, TranscriptionError>(
            const TranscriptionPipeline& configured, const QString& mic, const QString& remote,
            TranscriptionLocale language, std::stop_token stop)>;

        std::function<QDateTime()> now;            // the retention clock
        std::function<QString()> dataRoot;         // chosen afresh on every use
        SessionAudio::KeyProvider openingKey;      // never makes a key
        SessionAudio::KeyProvider sealingKey;      // makes one when the keyring definitely has none
        std::function<QString()> fullUserName;     // the account's full name, empty when unknown
        Transcribe transcribe;                     // the configured pipeline's run

        // The real clock, data root, recordings key, account and pipeline.
        static WorkEnvironment standard();
    };
    void setWorkEnvironment(WorkEnvironment environment);
    const WorkEnvironment& workEnvironment() const { return m_work; }

    // Runs retention at once whenever the computer wakes: the hourly timer counts only time awake.
    void watchWake(platform::power::WakeWatch& wake);

    // Notes when queued summary and on-screen work was first found held; an existing date stays.
    void stampBatteryHolds();

    // A meeting whose processing was cut off this many times (the app killed or crashed mid-run) is
    // not tried again at launch: it ends failed, or done with its earlier transcript.
    static constexpr int maxInterruptedRuns = 2;
    static constexpr const char* interruptedTwice =
        "Nalto stopped twice while transcribing this meeting, so it wasn't tried again.";

    // --- automatic recording and capture health (orchestrator_auto.cpp) ---------------------------

    // Whether a tick's reading of the capture and the process list is still under way; a tick that
    // finds one under way is skipped.
    bool tickRunning() const { return m_tickRunning; }

    // --- pause and resume (orchestrator_pause.cpp) -----------------------------------------------

    // Both tracks keep running and receive silence while paused; the meeting keeps the wall-clock
    // offsets from its start at which it was paused and resumed. Nothing happens unless a recording
    // runs and is not yet paused (pause) or is paused (resume).
    void pause();
    void resume();

signals:
    void changed(SessionOrchestrator::Field field);

protected:
    // Start-up's housekeeping and the tick's steps, called by start() and the timers in this order:
    // recovery, retention, drain; capture health, then automatic recording. Retention plans on the
    // main thread, removes the files on a background thread and marks the meetings when that is
    // done; nothing while audio is sealed, and a request during a run makes it go once more after.
    virtual void recoverInterruptedSessions();
    virtual void applyRetention();
    virtual void drainQueues();
    virtual void checkCaptureHealth();
    virtual void pollAutoRecord();
    // Follows the tap to another meeting app: the title, the speaker reader and the description.
    void checkCaptureChange();

    // One start attempt, on the main thread; an automatic start passes the target it found.
    QCoro::Task<> startRecordingBody(bool automatic, std::optional<CaptureTarget> target);
    // The meeting joins the end of `processingQueue` (again, when it is there already) and the queues
    // drain.
    virtual void enqueueProcessing(const MeetingPtr& meeting);
    // A failed processing run: a meeting with a transcript keeps it ("done", with a note), one without
    // fails with the error's sentence; `lastProcessingError` tells the user. What was measured of the
    // meeting for its performance report is discarded.
    virtual void recordProcessingFailure(const MeetingPtr& meeting, const QString& error);
    // After a stored transcript: the meeting's performance report goes now unless a summary or
    // on-screen pass will run for it soon (queued, a model in use, not held on battery); the drain
    // task then submits it after the last of them.
    void submitReportUnlessPassesFollow(const MeetingPtr& meeting);
    virtual void prepareLiveModels();

    // The steps the drain task awaits. Processing never throws; a deleted meeting is dropped.
    virtual QCoro::Task<> processSession(MeetingPtr meeting);
    // Seals the tracks after a run, first cutting the voice samples when the run gave turns; always
    // removes the run's scratch copies.
    virtual QCoro::Task<> sealAudio(QUuid id, SessionAudio::Prepared prepared,
                                    std::optional<std::vector<MergedSegment>> segments);
    // Once per launch: samples and sealing that earlier runs of the app left undone.
    virtual QCoro::Task<> sealLeftoverAudio();

    // Stores `value` in `field` and announces `which`, unless the two are equal. True when it changed.
    template <typename T, typename U>
    bool assign(T& field, U&& value, Field which)
    {
        if (field == value)
            return false;
        field = std::forward<U>(value);
        emit changed(which);
        return true;
    }

private:
    // Takes `id` out of the set or table `field` and announces `which`, unless it was not there.
    template <typename Keyed>
    bool assignWithout(Keyed& field, const QUuid& id, Field which)
    {
        if (!field.contains(id))
            return false;
        Keyed rest = field;
        rest.remove(id);
        return assign(field, std::move(rest), which);
    }

    void loadSettings();
    void removeLeftoverAttachmentFiles();
    void startTimers();
    // Replaces `timer` with a repeating one whose firings run `step` as a main-thread task of its own.
    void restartTimer(QTimer*& timer, std::chrono::milliseconds interval, void (*step)(SessionOrchestrator&),
                      Field field);
    void updateGate(bool recordingEnded);
    void storeSwitch(bool& field, bool on, Field which, QLatin1StringView key);

    Phase m_phase;
    MeetingPtr m_currentSession;
    std::vector<MeetingPtr> m_processingQueue;
    std::vector<MeetingPtr> m_summaryQueue;
    std::optional<QUuid> m_summarizingID;
    std::vector<MeetingPtr> m_onScreenQueue;
    std::optional<QUuid> m_readingID;
    QSet<QUuid> m_summaryOnBattery;
    QSet<QUuid> m_onScreenOnBattery;
    std::unique_ptr<CoordinatorPowerSource> m_power;
    QHash<QUuid, QDateTime> m_summaryHeldSince;
    QHash<QUuid, QDateTime> m_onScreenHeldSince;
    const std::shared_ptr<RecordingGate> m_recordingGate = std::make_shared<RecordingGate>();
    bool m_isDraining = false;
    std::optional<QString> m_lastProcessingError;
    QHash<QUuid, QString> m_reprocessNotes;
    std::optional<QString> m_captureDescription;
    bool m_micStalled = false;
    bool m_remoteSilent = false;
    bool m_isPaused = false;
    TranscriptionLocale m_selectedLocale = TranscriptionLocale::automatic;
    std::vector<TranscriptionLocale> m_enabledLanguages;
    TranscriptionLocale m_usualLanguage = TranscriptionLocale::enUS;
    int m_revision = 0;
    SessionStore& m_store;
    CalendarService* m_calendar = nullptr;
    const TranscriptionPipeline m_pipeline;
    // The recorder times its buffers on this clock: it goes with the recorder, never before it.
    std::shared_ptr<CaptureClock> m_recorderClock;
    std::unique_ptr<AudioRecorder> m_recorder;
    std::shared_ptr<LivePreview> m_livePreview;
    QHash<QUuid, std::shared_ptr<LivePreviewState>> m_livePreviews;
    QSet<QUuid> m_provisionalCalendarMatches;
    bool m_liveTranscriptionEnabled = false;
    std::unique_ptr<SpeakerActivitySource> m_speakerSource;
    bool m_speakerNamesEnabled = true;
    bool m_speakersNeedAccessibility = false;
    bool m_visualSpeakersEnabled = false;
    bool m_autoRecordEnabled = true;
    bool m_startedAutomatically = false;
    std::optional<QString> m_tappedAppName;
    bool m_startQueued = false;
    bool m_isStarting = false;
    std::optional<std::stop_source> m_startTask;
    AutoRecordPolicy m_autoPolicy;
    QTimer* m_autoTimer = nullptr;
    QTimer* m_retentionTimer = nullptr;
    bool m_needsLeftoverSealing = true;
    int m_sealingJobs = 0;
    bool m_calendarMatchingEnabled = true;
    bool m_callRemindersEnabled = true;
    std::function<std::unique_ptr<CoordinatorCallReminders>()> m_makeCallReminders;
    std::unique_ptr<CoordinatorCallReminders> m_callReminders; // made by callReminders()
    bool m_recordingReminderEnabled = true;
    std::unique_ptr<CoordinatorSummaryModel> m_summaryModel;
    bool m_summariesEnabled = false;
    bool m_summariesOnBattery = false;
    QSet<QUuid> m_onScreenAsked;

    std::unique_ptr<CoordinatorLiveModels> m_liveModels;
    platform::UserDefaults& m_defaults;
    bool m_started = false;
    std::unique_ptr<CoordinatorPerformance> m_performance;
    std::shared_ptr<OnScreenRun::ModelLoader> m_onScreenLoader;
    // The edits' way into the coordinator, then the edits themselves, which go first
    // (session_orchestrator.cpp).
    class EditsLink;
    std::unique_ptr<EditsLink> m_editsLink;
    std::unique_ptr<MeetingEdits> m_edits;

    // Retention's run under way (session_orchestrator_recovery.cpp).
    struct RetentionRun;
    QCoro::Task<> retentionBody(SessionStore::RetentionPlan plan);
    // Keeps a retention run under way away from the meeting's audio: true when the run leaves it
    // alone (or none runs), false when its audio is already being removed.
    bool withdrawFromRetention(const QUuid& id);
    // Returns once no retention run is under way.
    QCoro::Task<> retentionEnded();
    std::shared_ptr<RetentionRun> m_retentionRun;
    bool m_retentionAgain = false;

    // The passes' endings (orchestrator_passes.cpp).
    void storeSummaryFailure(const MeetingPtr& meeting, const QString& description);
    void finishReading();
    bool failReading(const MeetingPtr& meeting, const QString& description);

    // Stores a pause or resume moment of the meeting being recorded with those no save kept yet
    // (orchestrator_pause.cpp).
    void keepPause(const MeetingPtr& meeting, double offset);
    QList<double> m_unsavedPauses;

    // The recording side (session_orchestrator_recording.cpp).
    void queueStart(bool automatic, std::optional<CaptureTarget> target);
    void finishStartAttempt();
    void failStart(const QString& message, StartFailure reason);
    QCoro::Task<> stopRecordingBody();
    void startSpeakerSource(const MeetingPtr& meeting, Platform platform, bool trusted, bool screenCapture);
    void stopSpeakerSource();
    RecordingCalendar* calendarLinks();

    RecordingEnvironment m_recordingEnvironment;

    // The work after a call.
    static QCoro::Task<> runNextWork(QPointer<SessionOrchestrator> self);
    void setActivity(const QString& label);
    void dropQueued(const QUuid& id);
    // Announces that stored meetings changed: `revision` goes up by one.
    void raiseRevision();
    WorkEnvironment m_work;
    QFuture<void> m_startEnded;
    std::shared_ptr<QPromise<void>> m_startPromise;
    SpeakerEvents* m_speakerEvents = nullptr;     // a child
    RecordingCalendar* m_calendarLinks = nullptr; // a child, made with the first calendar match

    // The tick (orchestrator_auto.cpp): what its worker read, decided on the main thread. The stop
    // and the destructor wait for a read under way before the recorder it looks at goes.
    QCoro::Task<> tickBody();
    bool m_tickRunning = false;
    QFuture<void> m_tickRead;
    // Stops the transcription under way when the coordinator goes, so that quitting never waits for it.
    std::stop_source m_workStop;
    // The folder of the meeting whose processing run has its mark written, while that run lasts. An
    // orderly quit removes the mark: only a run the process died in counts as cut off.
    QString m_markedRun;
    std::shared_ptr<const TickReading> m_tickReading;
};
