#pragma once
// The main-thread coordinator of a meeting's life: the recorder's phase, the work queues after a call,
// battery holds, sealing, retention and the notes shown to the user. The app makes exactly one and keeps
// it for the life of the process. Observed fields announce a change through `changed` only when the
// value really changes; constant fields are never announced.
//
// Creation sets every field to its start value and reads the settings; start() then hooks the summary
// model and the power source, starts the downloads the settings ask for, tidies what an earlier run left
// behind (the recording lock, Scratch, half-written and orphaned attachment files), recovers meetings
// left recording or processing, applies retention, drains the queues, starts the 2.0-second tick and
// the hourly retention check and starts watching for call reminders. Every closure handed to another
// object reaches the coordinator through a QPointer and does nothing once it is gone.

#include "nalto/attachments/session_attachments.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/model/auto_record_policy.h"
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
class RecordingCalendar;

namespace platform {
class UserDefaults;
}

class SessionOrchestrator : public QObject {
    Q_OBJECT
public:
    using Phase = RecordingPhase;
    using StartFailure = RecordingPhase::StartFailure;
    using MeetingPtr = SessionStore::MeetingPtr;
    // A file to attach: its path, the name the user sees, and whether it is the app's private copy of
    // a dropped item (whose folder goes once the attach run is done).
    using AttachmentSource = SessionAttachments::Offered;

    // What the coordinator is made with. `store` and `defaults` must outlive it; `calendar` may be
    // absent until the calendar service is there. A service left empty gets its inert stand-in.
    struct Services {
        SessionStore* store = nullptr;
        TranscriptionPipeline pipeline;
        platform::UserDefaults* defaults = nullptr;
        CalendarService* calendar = nullptr;
        std::unique_ptr<CoordinatorSummaryModel> summaryModel;
        std::unique_ptr<CoordinatorPowerSource> power;
        std::unique_ptr<CoordinatorCallReminders> callReminders;
        std::unique_ptr<CoordinatorLiveModels> liveModels;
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
        attachmentNotes,
        attachingCounts,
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
    // reminders); the app calls it once, right after construction. Never fails.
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
    const QHash<QUuid, QStringList>& attachmentNotes() const { return m_attachmentNotes; }
    const QHash<QUuid, int>& attachingCounts() const { return m_attachingCounts; }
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
    bool calendarMatchingEnabled() const { return m_calendarMatchingEnabled; }
    bool callRemindersEnabled() const { return m_callRemindersEnabled; }
    CoordinatorCallReminders& callReminders() const { return *m_callReminders; }
    bool recordingReminderEnabled() const { return m_recordingReminderEnabled; }
    CoordinatorSummaryModel& summaryModel() const { return *m_summaryModel; }
    bool summariesEnabled() const { return m_summariesEnabled; }
    bool summariesOnBattery() const { return m_summariesOnBattery; }
    const QSet<QUuid>& onScreenAsked() const { return m_onScreenAsked; }

    // The switches of the settings: each stores the value (an equal one silently) and writes it to its
    // settings key. Turning live transcription on also prepares the live models of the enabled languages.
    void setAutoRecordEnabled(bool on);
    void setCalendarMatchingEnabled(bool on);
    void setCallRemindersEnabled(bool on);
    void setSummariesEnabled(bool on);
    void setSummariesOnBattery(bool on);
    void setLiveTranscriptionEnabled(bool on);
    void setSpeakerNamesEnabled(bool on);
    void setVisualSpeakersEnabled(bool on);
    void setRecordingReminderEnabled(bool on);

    CoordinatorLiveModels& liveModels() const { return *m_liveModels; }
    platform::UserDefaults& defaults() const { return m_defaults; }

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
    // The final calendar match of a meeting about to be processed.
    QCoro::Task<> matchCalendarAfterCall(MeetingPtr meeting);

    static constexpr const char* couldNotStart = "Nalto couldn't start transcribing.";

signals:
    void changed(SessionOrchestrator::Field field);

protected:
    // Start-up's housekeeping and the tick's steps, called by start() and the timers in this order:
    // recovery, retention, drain; capture health, then automatic recording.
    virtual void recoverInterruptedSessions();
    virtual void applyRetention();
    virtual void drainQueues();
    virtual void checkCaptureHealth();
    virtual void pollAutoRecord();

    // One start attempt, on the main thread; an automatic start passes the target it found.
    QCoro::Task<> startRecordingBody(bool automatic, std::optional<CaptureTarget> target);
    // Until the work queues after a call are there: the meeting joins `processingQueue`, and a failure
    // marks it failed with the error's sentence.
    virtual void enqueueProcessing(const MeetingPtr& meeting);
    virtual void recordProcessingFailure(const MeetingPtr& meeting, const QString& error);
    virtual void prepareLiveModels();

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
    QHash<QUuid, QStringList> m_attachmentNotes;
    QHash<QUuid, int> m_attachingCounts;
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
    std::unique_ptr<CoordinatorCallReminders> m_callReminders;
    bool m_recordingReminderEnabled = true;
    std::unique_ptr<CoordinatorSummaryModel> m_summaryModel;
    bool m_summariesEnabled = false;
    bool m_summariesOnBattery = false;
    QSet<QUuid> m_onScreenAsked;

    std::unique_ptr<CoordinatorLiveModels> m_liveModels;
    platform::UserDefaults& m_defaults;
    bool m_started = false;

    // The recording side (session_orchestrator_recording.cpp).
    void queueStart(bool automatic, std::optional<CaptureTarget> target);
    void finishStartAttempt();
    void failStart(const QString& message, StartFailure reason);
    QCoro::Task<> stopRecordingBody();
    void startSpeakerSource(const MeetingPtr& meeting, Platform platform, bool trusted, bool screenCapture);
    void stopSpeakerSource();
    RecordingCalendar* calendarLinks();

    RecordingEnvironment m_recordingEnvironment;
    QFuture<void> m_startEnded;
    std::shared_ptr<QPromise<void>> m_startPromise;
    SpeakerEvents* m_speakerEvents = nullptr;     // a child
    RecordingCalendar* m_calendarLinks = nullptr; // a child, made with the first calendar match
};
