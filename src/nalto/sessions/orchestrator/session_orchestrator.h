#pragma once
// The main-thread coordinator of a meeting's life: the settings that steer the recording and the work
// after it, the start-up and its timers. Its three jobs are parts of their own that it makes and owns:
// the recording (`recording()`, meeting_recorder.h: start, stop, pause, the tick, automatic recording,
// the live preview and the speaker reader), the work after a call (`work()`, after_call_work.h: the
// queues, processing, sealing, the passes, recovery and retention) and the user's edits of stored
// meetings (`edits()`, meeting_edits.h). Each part announces its own fields and reaches the
// coordinator and its other parts only through small interfaces (its `Coordinator`, the recorder's
// `AfterCall`). The app makes exactly one and keeps it for the life of the process. Observed fields
// announce a change through `changed` only when the value really changes; constant fields are never
// announced.
//
// Creation sets every field to its start value and reads the settings; start() then hooks the summary
// model and the power source, starts the downloads the settings ask for, tidies what an earlier run left
// behind (the recording lock, Scratch, half-written and orphaned attachment files), recovers meetings
// left recording or processing, applies retention, drains the queues, starts the 2.0-second tick and
// the hourly retention check and starts watching for call reminders. Every closure handed to another
// object reaches the coordinator through a QPointer and does nothing once it is gone.

#include "nalto/model/recording_gate.h"
#include "nalto/model/recording_phase.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/sessions/orchestrator/after_call_work.h"
#include "nalto/sessions/orchestrator/meeting_edits.h"
#include "nalto/sessions/orchestrator/meeting_recorder.h"
#include "nalto/sessions/orchestrator/observed_field.h"
#include "nalto/sessions/orchestrator/orchestrator_services.h"
#include "nalto/sessions/recording/recording_environment.h"
#include "nalto/store/session_store.h"
#include "nalto/transcription/transcription_pipeline.h"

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
#include <vector>

class CalendarService;
class QTimer;

namespace OnScreenRun {
class ModelLoader;
}

namespace platform {
class UserDefaults;
}
namespace platform::power {
class WakeWatch;
}

class SessionOrchestrator : public QObject, public ObservedFields<SessionOrchestrator> {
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
        // The recordings key for sealing and opening; an empty provider finds no key.
        KeySource key;
    };

    // The observed fields, each announced through `changed` when its value really changes.
    enum class Field {
        selectedLocale,
        enabledLanguages,
        usualLanguage,
        revision,
        liveTranscriptionEnabled,
        speakerNamesEnabled,
        visualSpeakersEnabled,
        autoRecordEnabled,
        autoTimer,
        retentionTimer,
        calendarMatchingEnabled,
        callRemindersEnabled,
        recordingReminderEnabled,
        summariesEnabled,
        summariesOnBattery,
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

    // Whether the speech models may be prepared now: the coordinator exists, no recording runs or
    // starts and nothing waits for processing. The closure holds the coordinator weakly and has no side
    // effects.
    std::function<bool()> liveModelsMayPrepare();

    // The first-run setup ended ("Done"): the speech models of the enabled languages are fetched, now
    // or once no meeting is recorded or waits for processing.
    void setupEnded();

    // One firing of the 2.0-second timer: the recording's tick (capture health, then automatic
    // recording).
    virtual void tick();

    // --- fields, in declaration order ---------------------------------------------------------------
    CoordinatorPowerSource& power() const { return *m_power; }
    // The same gate for the life of the coordinator, handed to work that must give way to a recording.
    const std::shared_ptr<RecordingGate>& recordingGate() const { return m_recordingGate; }
    TranscriptionLocale selectedLocale() const { return m_selectedLocale; }
    const std::vector<TranscriptionLocale>& enabledLanguages() const { return m_enabledLanguages; }
    TranscriptionLocale usualLanguage() const { return m_usualLanguage; }
    int revision() const { return m_revision; }
    SessionStore& store() const { return m_store; }
    CalendarService* calendar() const { return m_calendar; }
    const TranscriptionPipeline& pipeline() const { return m_pipeline; }
    bool liveTranscriptionEnabled() const { return m_liveTranscriptionEnabled; }
    bool speakerNamesEnabled() const { return m_speakerNamesEnabled; }
    bool visualSpeakersEnabled() const { return m_visualSpeakersEnabled; }
    bool autoRecordEnabled() const { return m_autoRecordEnabled; }
    QTimer* autoTimer() const { return m_autoTimer; }
    QTimer* retentionTimer() const { return m_retentionTimer; }
    bool calendarMatchingEnabled() const { return m_calendarMatchingEnabled; }
    bool callRemindersEnabled() const { return m_callRemindersEnabled; }
    // Made on first use and kept for the life of the coordinator.
    CoordinatorCallReminders& callReminders();
    bool recordingReminderEnabled() const { return m_recordingReminderEnabled; }
    CoordinatorSummaryModel& summaryModel() const { return *m_summaryModel; }
    bool summariesEnabled() const { return m_summariesEnabled; }
    bool summariesOnBattery() const { return m_summariesOnBattery; }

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

    CoordinatorLiveModels& liveModels() const { return *m_liveModels; }
    platform::UserDefaults& defaults() const { return m_defaults; }
    CoordinatorPerformance& performance() const { return *m_performance; }

    // The languages offered for meetings (never empty: an empty list keeps English alone); the
    // meeting language and the usual language follow them, then the live models are prepared.
    void setEnabledLanguages(std::vector<TranscriptionLocale> languages);
    // The language of new meetings and the usual language, each written to its key.
    void setSelectedLocale(TranscriptionLocale locale);
    void setUsualLanguage(TranscriptionLocale locale);

    // --- the user's edits of stored meetings and their attached files (meeting_edits.cpp) ----------
    // Made with the coordinator and kept for its life; they announce their own fields.
    MeetingEdits& edits() const { return *m_edits; }

    // --- the work after a call (after_call_work.h) ---------------------------------------------------
    // Made with the coordinator and kept for its life; it announces its own fields.
    AfterCallWork& work() const { return *m_work; }

    // --- the recording (meeting_recorder.h) --------------------------------------------------------
    // Made with the coordinator and kept for its life; it announces its own fields.
    MeetingRecorder& recording() const { return *m_recording; }
    // What the recording reaches outside the app's objects; the app sets it once before start().
    void setRecordingEnvironment(RecordingEnvironment environment);

signals:
    void changed(SessionOrchestrator::Field field);

protected:
    // The steps the coordinator schedules itself, each handed to its part: start-up's housekeeping in
    // this order (recovery, retention, drain), the hourly retention, the drains its hooks and
    // setters ask for, and the live models' preparation (the 2.0-second timer's step is `tick()`).
    // What a part starts of its own goes straight to that part.
    virtual void recoverInterruptedSessions();
    virtual void applyRetention();
    virtual void drainQueues();
    virtual void prepareLiveModels();

private:
    void loadSettings();
    void removeLeftoverAttachmentFiles();
    void startTimers();
    // Replaces `timer` with a repeating one whose firings run `step` as a main-thread task of its own.
    void restartTimer(QTimer*& timer, std::chrono::milliseconds interval, void (*step)(SessionOrchestrator&),
                      Field field);
    void storeSwitch(bool& field, bool on, Field which, QLatin1StringView key);

    std::unique_ptr<CoordinatorPowerSource> m_power;
    const std::shared_ptr<RecordingGate> m_recordingGate = std::make_shared<RecordingGate>();
    TranscriptionLocale m_selectedLocale = TranscriptionLocale::automatic;
    std::vector<TranscriptionLocale> m_enabledLanguages;
    TranscriptionLocale m_usualLanguage = TranscriptionLocale::enUS;
    int m_revision = 0;
    SessionStore& m_store;
    CalendarService* m_calendar = nullptr;
    const TranscriptionPipeline m_pipeline;
    bool m_liveTranscriptionEnabled = false;
    bool m_speakerNamesEnabled = true;
    bool m_visualSpeakersEnabled = false;
    bool m_autoRecordEnabled = true;
    QTimer* m_autoTimer = nullptr;
    QTimer* m_retentionTimer = nullptr;
    bool m_calendarMatchingEnabled = true;
    bool m_callRemindersEnabled = true;
    std::function<std::unique_ptr<CoordinatorCallReminders>()> m_makeCallReminders;
    std::unique_ptr<CoordinatorCallReminders> m_callReminders; // made by callReminders()
    bool m_recordingReminderEnabled = true;
    std::unique_ptr<CoordinatorSummaryModel> m_summaryModel;
    bool m_summariesEnabled = false;
    bool m_summariesOnBattery = false;

    std::unique_ptr<CoordinatorLiveModels> m_liveModels;
    platform::UserDefaults& m_defaults;
    bool m_started = false;
    std::unique_ptr<CoordinatorPerformance> m_performance;
    std::shared_ptr<OnScreenRun::ModelLoader> m_onScreenLoader;
    // The parts' ways into the coordinator, then the parts themselves, which go first
    // (session_orchestrator.cpp).
    class WorkLink;
    std::unique_ptr<WorkLink> m_workLink;
    std::unique_ptr<AfterCallWork> m_work;
    class RecorderLink;
    std::unique_ptr<RecorderLink> m_recorderLink;
    std::unique_ptr<MeetingRecorder> m_recording;
    class EditsLink;
    std::unique_ptr<EditsLink> m_editsLink;
    std::unique_ptr<MeetingEdits> m_edits;

    // Announces that stored meetings changed: `revision` goes up by one.
    void raiseRevision();
};
