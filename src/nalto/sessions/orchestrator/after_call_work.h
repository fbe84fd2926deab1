#pragma once
// The work after a call: the processing queue and the passes' queues (`passes()`, meeting_passes.h),
// worked off one at a time by a single drain task on the main thread; the sealing of recorded audio,
// the recovery of meetings that a crash left half done, and retention (`retention()`,
// meeting_retention.h). The recording coordinator makes the one
// instance and owns it (`SessionOrchestrator::work()`); what the work needs of the rest of the
// coordinator (the recording's state, the settings) goes through `Coordinator`. Observed fields
// announce a change through `changed` only when the value really changes. Main thread; the model
// runs, the transcription and the file work run on workers that are handed plain values.

#include "nalto/files/audio_key.h"
#include "nalto/files/session_audio.h"
#include "nalto/model/recording_gate.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/sessions/orchestrator/meeting_passes.h"
#include "nalto/sessions/orchestrator/meeting_retention.h"
#include "nalto/sessions/orchestrator/observed_field.h"
#include "nalto/sessions/orchestrator/orchestrator_services.h"
#include "nalto/store/session_store.h"
#include "nalto/transcription/transcription_pipeline.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace OnScreenRun {
class ModelLoader;
}

namespace platform {
class UserDefaults;
}
class AfterCallWork : public QObject, public ObservedFields<AfterCallWork> {
    Q_OBJECT
public:
    using MeetingPtr = SessionStore::MeetingPtr;

    // What the work asks of the coordinator that owns it.
    class Coordinator {
    public:
        virtual ~Coordinator() = default;
        // Announces that stored meetings changed: the coordinator's `revision` goes up by one.
        virtual void raiseRevision() = 0;
        // Whether a recording runs, and whether one is starting.
        virtual bool isRecording() const = 0;
        virtual bool isStarting() const = 0;
        // Installs the live models when the settings ask for them and nothing stands in the way.
        virtual void prepareLiveModels() = 0;
        // The final calendar match of a meeting about to be processed.
        virtual QCoro::Task<> matchCalendarAfterCall(MeetingPtr meeting) = 0;
        // The recording's live preview of the meeting is of no more use: the transcript is stored.
        virtual void dropLivePreview(const QUuid& id) = 0;
        // The settings the work follows.
        virtual bool summariesEnabled() const = 0;
        virtual bool summariesOnBattery() const = 0;
        virtual std::vector<TranscriptionLocale> enabledLanguages() const = 0;
        virtual TranscriptionLocale usualLanguage() const = 0;
    };

    // The coordinator's services the work uses; each outlives it.
    struct Services {
        SessionStore& store;
        platform::UserDefaults& defaults;
        const TranscriptionPipeline& pipeline;
        CoordinatorSummaryModel& summaryModel;
        CoordinatorPowerSource& power;
        CoordinatorLiveModels& liveModels;
        CoordinatorPerformance& performance;
        std::shared_ptr<OnScreenRun::ModelLoader> onScreenLoader;
        std::shared_ptr<RecordingGate> recordingGate;
        // The recordings key the standard environment seals and opens with.
        KeySource key;
    };

    // What the work reaches outside the coordinator's objects; tests replace parts of it.
    struct Environment {
        // `stop` is requested when the work goes (the app quits): the run then ends early, and what it
        // gives is not used.
        using Transcribe = std::function<brisko::Result<TranscriptionPipeline::Output, TranscriptionError>(
            const TranscriptionPipeline& configured, const QString& mic, const QString& remote,
            TranscriptionLocale language, std::stop_token stop)>;

        std::function<QDateTime()> now;            // the retention clock
        std::function<QString()> dataRoot;         // chosen afresh on every use
        SessionAudio::KeyProvider openingKey;      // never makes a key
        SessionAudio::KeyProvider sealingKey;      // makes one when the keyring definitely has none
        std::function<QString()> fullUserName;     // the account's full name, empty when unknown
        Transcribe transcribe;                     // the configured pipeline's run

        // The real clock, data root, account and pipeline, and the recordings key given (an empty
        // provider finds no key).
        static Environment standard(const KeySource& key);
    };

    // The observed fields, each announced through `changed` when its value really changes.
    enum class Field {
        processingQueue,
        isDraining,
        lastProcessingError,
        reprocessNotes,
        needsLeftoverSealing,
        sealingJobs,
    };
    Q_ENUM(Field)

    // A meeting whose processing was cut off this many times (the app killed or crashed mid-run) is
    // not tried again at launch: it ends failed, or done with its earlier transcript.
    static constexpr int maxInterruptedRuns = 2;
    static constexpr const char* interruptedTwice =
        "Nalto stopped twice while transcribing this meeting, so it wasn't tried again.";

    AfterCallWork(Coordinator& coordinator, Services services, QObject* parent = nullptr);
    // The transcription under way is stopped, so that quitting never waits for it.
    ~AfterCallWork() override;

    void setEnvironment(Environment environment);
    const Environment& environment() const { return m_environment; }
    // The recordings key the coordinator was handed.
    const KeySource& key() const { return m_key; }

    // The note after a meeting was transcribed again: none when it had no speaker names before;
    // otherwise the names carried over by timing (each once, in code-point order of their composed
    // form) and the names to pick again (in their order), as up to two sentences joined by a space.
    static std::optional<QString> reprocessNote(const QHash<QString, QString>& carried, const QStringList& repick,
                                                const QHash<QString, QString>& previous);
    // The note after a run over a meeting that had a transcript failed (the transcript stays), and
    // whether a note is that one: the meeting page shows it with the meeting's processing state, the
    // notes about names with the speakers.
    static QString failedRunNote(const QString& error);
    static bool isFailedRunNote(const QString& note);

    // --- fields ----------------------------------------------------------------------------------------
    const std::vector<MeetingPtr>& processingQueue() const { return m_processingQueue; }
    bool isDraining() const { return m_isDraining; }
    const std::optional<QString>& lastProcessingError() const { return m_lastProcessingError; }
    // Any caller may clear the latest failure (the menu's Dismiss does) or tell of a recording cut short.
    void setLastProcessingError(const std::optional<QString>& error);
    const QHash<QUuid, QString>& reprocessNotes() const { return m_reprocessNotes; }
    bool needsLeftoverSealing() const { return m_needsLeftoverSealing; }
    int sealingJobs() const { return m_sealingJobs; }
    // The summary and on-screen passes, made with the work and kept for its life; they announce their
    // own fields.
    MeetingPasses& passes() const { return *m_passes; }
    // Retention, made with the work and kept for its life; it leaves audio being sealed alone, and
    // each processing run ends with a retention run.
    MeetingRetention& retention() const { return *m_retention; }

    // --- the queues (after_call_queues.cpp) ----------------------------------------------------------

    // The meeting joins the end of `processingQueue` (again, when it is there already) and the queues
    // drain.
    void enqueueProcessing(const MeetingPtr& meeting);
    // Starts the drain task unless it runs already. Processing goes first and runs even during a
    // recording; summaries and readings wait for the recording's end, for a model and, unless
    // allowed, for mains power. Once per launch the task first seals what earlier runs left unsealed.
    void drainQueues();
    void dismissReprocessNote(const QUuid& id);
    // No recording, nothing to process, no pass running and no summary or on-screen work that a model
    // could run now.
    bool isIdle() const;

    // --- processing and sealing (after_call_processing.cpp) ------------------------------------------

    // A failed processing run: a meeting with a transcript keeps it ("done", with a note), one without
    // fails with the error's sentence; `lastProcessingError` tells the user. What was measured of the
    // meeting for its performance report is discarded.
    void recordProcessingFailure(const MeetingPtr& meeting, const QString& error);

    // --- recovery (after_call_recovery.cpp) ------------------------------------------------------------

    // At launch: meetings that a crash or a forced quit left recording or processing go back into
    // processing, unless their processing was cut off `maxInterruptedRuns` times.
    void recoverInterruptedSessions();

signals:
    void changed(AfterCallWork::Field field);

private:
    static QCoro::Task<> runNextWork(QPointer<AfterCallWork> self);
    void setActivity(const QString& label);

    // The steps the drain task awaits. Processing never throws; a deleted meeting is dropped.
    QCoro::Task<> processSession(MeetingPtr meeting);
    // After a stored transcript: the meeting's performance report goes now unless a summary or
    // on-screen pass will run for it soon (queued, a model in use, not held on battery); the drain
    // task then submits it after the last of them.
    void submitReportUnlessPassesFollow(const MeetingPtr& meeting);
    // Seals the tracks after a run, first cutting the voice samples when the run gave turns; always
    // removes the run's scratch copies.
    QCoro::Task<> sealAudio(QUuid id, SessionAudio::Prepared prepared, std::optional<std::vector<MergedSegment>> segments);
    // Once per launch: samples and sealing that earlier runs of the app left undone.
    QCoro::Task<> sealLeftoverAudio();

    Coordinator& m_coordinator;
    SessionStore& m_store;
    platform::UserDefaults& m_defaults;
    const TranscriptionPipeline& m_pipeline;
    CoordinatorSummaryModel* const m_summaryModel;
    CoordinatorLiveModels* const m_liveModels;
    CoordinatorPerformance* const m_performance;
    // The key the work was given; its environment starts with it, and the windows use it whatever a
    // test puts in the environment.
    const KeySource m_key;
    Environment m_environment;
    // The passes' way to their neighbours, then the passes (after_call_queues.cpp).
    class PassesLink;
    const std::unique_ptr<PassesLink> m_passesLink;
    const std::unique_ptr<MeetingPasses> m_passes;
    const std::unique_ptr<MeetingRetention> m_retention;

    std::vector<MeetingPtr> m_processingQueue;
    bool m_isDraining = false;
    std::optional<QString> m_lastProcessingError;
    QHash<QUuid, QString> m_reprocessNotes;
    bool m_needsLeftoverSealing = true;
    int m_sealingJobs = 0;
    // Stops the transcription under way when the work goes, so that quitting never waits for it.
    std::stop_source m_workStop;
    // The folder of the meeting whose processing run has its mark written (or being written, by
    // `m_marking`), while that run lasts. An orderly quit waits for the mark's writing and removes it:
    // only a run the process died in counts as cut off.
    QString m_markedRun;
    QFuture<void> m_marking;
};
