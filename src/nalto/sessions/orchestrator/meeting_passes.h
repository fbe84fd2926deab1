#pragma once
// The summary and on-screen passes of recorded meetings: one queue each, where each meeting's passes
// stand, the user's requests, the battery rule, and the passes themselves. The work after a call makes
// the one instance, owns it (`AfterCallWork::passes()`) and runs the passes from its drain task; what
// the passes need of their neighbours (the coordinator's revision and settings, the drain) goes through
// `Neighbours`. Observed fields announce a change through `changed` only when the value really changes.
// Main thread; the model work runs on one worker below normal priority and is handed plain values.

#include "nalto/files/audio_key.h"
#include "nalto/model/recording_gate.h"
#include "nalto/sessions/orchestrator/observed_field.h"
#include "nalto/sessions/orchestrator/orchestrator_services.h"
#include "nalto/store/session_store.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OnScreenRun {
class ModelLoader;
}

namespace platform {
class UserDefaults;
}

class MeetingPasses : public QObject, public ObservedFields<MeetingPasses> {
    Q_OBJECT
public:
    using MeetingPtr = SessionStore::MeetingPtr;

    // What the passes ask of those around them.
    class Neighbours {
    public:
        virtual ~Neighbours() = default;
        // Announces that stored meetings changed: the coordinator's `revision` goes up by one.
        virtual void raiseRevision() = 0;
        // Starts the drain task of the work after a call unless it runs already; the passes run from it.
        virtual void drainQueues() = 0;
        // The settings the passes follow.
        virtual bool summariesEnabled() const = 0;
        virtual bool summariesOnBattery() const = 0;
    };

    // The coordinator's services the passes use; each outlives them.
    struct Services {
        SessionStore& store;
        platform::UserDefaults& defaults;
        CoordinatorSummaryModel& summaryModel;
        CoordinatorPowerSource& power;
        CoordinatorPerformance& performance;
        std::shared_ptr<OnScreenRun::ModelLoader> onScreenLoader;
        std::shared_ptr<RecordingGate> recordingGate;
        // Opens the sealed attachments the on-screen pass reads; never makes a key.
        KeySource::Provider openingKey;
    };

    // The observed fields, each announced through `changed` when its value really changes.
    enum class Field {
        summaryQueue,
        summarizingID,
        onScreenQueue,
        readingID,
        summaryOnBattery,
        onScreenOnBattery,
        summaryHeldSince,
        onScreenHeldSince,
        onScreenAsked,
    };
    Q_ENUM(Field)

    // Where one pass of one meeting stands, as the cards show it.
    struct PassStatus {
        enum class Kind { none, queued, working, current, outdated, failed };
        Kind kind = Kind::none;
        QString message; // the stored error of a failed pass
        static PassStatus of(Kind kind) { return {kind, {}}; }
        static PassStatus failed(QString message) { return {Kind::failed, std::move(message)}; }
        bool operator==(const PassStatus&) const = default;
    };

    MeetingPasses(Neighbours& neighbours, Services services, QObject* parent = nullptr);

    // The clock that dates battery holds; the real clock until set.
    void setClock(std::function<QDateTime()> now);

    // --- fields ----------------------------------------------------------------------------------------
    const std::vector<MeetingPtr>& summaryQueue() const { return m_summaryQueue; }
    const std::optional<QUuid>& summarizingID() const { return m_summarizingID; }
    const std::vector<MeetingPtr>& onScreenQueue() const { return m_onScreenQueue; }
    const std::optional<QUuid>& readingID() const { return m_readingID; }
    const QSet<QUuid>& summaryOnBattery() const { return m_summaryOnBattery; }
    const QSet<QUuid>& onScreenOnBattery() const { return m_onScreenOnBattery; }
    const QHash<QUuid, QDateTime>& summaryHeldSince() const { return m_summaryHeldSince; }
    const QHash<QUuid, QDateTime>& onScreenHeldSince() const { return m_onScreenHeldSince; }
    const QSet<QUuid>& onScreenAsked() const { return m_onScreenAsked; }

    // --- status ---------------------------------------------------------------------------------------
    // Whether summaries and on-screen readings are turned on.
    bool summariesEnabled() const { return m_neighbours.summariesEnabled(); }
    PassStatus summaryStatus(const MeetingPtr& meeting) const;
    PassStatus onScreenStatus(const MeetingPtr& meeting) const;
    bool isSummaryHeldOnBattery(const MeetingPtr& meeting) const;
    bool isOnScreenHeldOnBattery(const MeetingPtr& meeting) const;
    // The battery rule: on a computer with a battery that runs on it, with the setting off and the
    // meeting not allowed by the user, the work waits for mains power.
    bool isHeldOnBattery(const MeetingPtr& meeting, const QSet<QUuid>& allowed) const;
    // Whether a pass is running now.
    bool isRunning() const { return m_summarizingID || m_readingID; }
    // Whether a pass of the meeting is queued and will run soon: a model is in use and the meeting is not
    // held on battery.
    bool followSoon(const MeetingPtr& meeting) const;

    // --- requests -------------------------------------------------------------------------------------
    // Queue a done meeting's summary / on-screen reading. A user's summary request may run on battery
    // and lets an already queued one do so; a user's on-screen request retries failed files and
    // replaces edited text.
    void enqueueSummary(const MeetingPtr& meeting, bool userAsked);
    void enqueueOnScreen(const MeetingPtr& meeting, bool userAsked);
    // Lets a queued meeting's pass run on battery; nothing for a meeting that is not queued.
    void summarizeOnBattery(const MeetingPtr& meeting);
    void runOnScreenOnBattery(const MeetingPtr& meeting);
    // Notes when queued work was first found held; an existing date stays.
    void stampBatteryHolds();
    // Takes the meeting out of both queues and their battery holds; with none, every meeting (summaries
    // were turned off). A pass already running is left alone: it checks the setting itself.
    void dropPassWork(const std::optional<QUuid>& id);

    // --- the drain task's turns -------------------------------------------------------------------------
    // The first queued meeting whose summary / reading may run now (not held on battery); none without.
    MeetingPtr nextSummary() const;
    MeetingPtr nextReading() const;
    // Runs the meeting's pass, then takes it out of its queue and sends or drops the meeting's
    // performance report. A reading that a recording stopped answers false and leaves the meeting queued.
    QCoro::Task<> runSummary(MeetingPtr meeting);
    QCoro::Task<bool> runReading(MeetingPtr meeting);

    // The passes themselves. The summary pass stores the summary (and the title of a meeting that still
    // has its automatic one) or the error's sentence. The on-screen pass answers false only when a
    // recording stopped the reader.
    QCoro::Task<> summarizeSession(MeetingPtr meeting);
    QCoro::Task<bool> readOnScreen(MeetingPtr meeting);

signals:
    void changed(MeetingPasses::Field field);

private:
    void storeSummaryFailure(const MeetingPtr& meeting, const QString& description);
    void finishReading();
    bool failReading(const MeetingPtr& meeting, const QString& description);

    Neighbours& m_neighbours;
    SessionStore& m_store;
    platform::UserDefaults& m_defaults;
    CoordinatorSummaryModel& m_summaryModel;
    CoordinatorPowerSource& m_power;
    CoordinatorPerformance& m_performance;
    const std::shared_ptr<OnScreenRun::ModelLoader> m_onScreenLoader;
    const std::shared_ptr<RecordingGate> m_recordingGate;
    const KeySource::Provider m_openingKey;
    std::function<QDateTime()> m_now;

    std::vector<MeetingPtr> m_summaryQueue;
    std::optional<QUuid> m_summarizingID;
    std::vector<MeetingPtr> m_onScreenQueue;
    std::optional<QUuid> m_readingID;
    QSet<QUuid> m_summaryOnBattery;
    QSet<QUuid> m_onScreenOnBattery;
    QHash<QUuid, QDateTime> m_summaryHeldSince;
    QHash<QUuid, QDateTime> m_onScreenHeldSince;
    QSet<QUuid> m_onScreenAsked;
};
