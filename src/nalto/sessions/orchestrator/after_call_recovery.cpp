// Housekeeping that keeps the stored meetings true to what happened: at launch, meetings that a crash
// or a forced quit left recording or processing go back into processing; and the audio of finished
// meetings is deleted 12 hours after the call, at launch, every hour, after each processing run and
// whenever the computer wakes. Retention's listings and removals run on a background thread; the
// meetings are read and marked on the main thread only.
#include "nalto/sessions/orchestrator/after_call_work.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/sound_file.h"
#include "nalto/sessions/orchestrator/background_work.h"
#include "nalto/sessions/orchestrator/interrupted_runs.h"
#include "platform/power/wake_watch.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

// Where a recording cut off by a crash really ended: its start plus the longer track's length, else
// the newest change of its files, else its start. Never the moment of recovery, which may be days
// later.
QDateTime recoveredEnd(const MeetingSession& meeting, const QString& folder)
{
    const QDateTime start = meeting.startedAt();
    double seconds = 0;
    for (const char* track : {"/mic.caf", "/remote.caf"}) {
        auto file = SoundFile::open(folder + QLatin1StringView(track));
        if (file.ok() && (*file)->sampleRate() > 0)
            seconds = std::max(seconds, double((*file)->frames()) / (*file)->sampleRate());
    }
    if (seconds > 0)
        return start.addMSecs(qint64(seconds * 1000.0));
    if (const auto newest = SessionStore::newestFileDate(folder); newest && *newest > start)
        return *newest;
    return start;
}

} // namespace

void AfterCallWork::recoverInterruptedSessions()
{
    const auto fetched = m_store.reads().interruptedSessions();
    if (!fetched.ok())
        return;
    const QString root = m_environment.dataRoot();
    for (const MeetingPtr& meeting : *fetched) {
        const QUuid id = meeting->id();
        const QString folder = DataDirectory::sessionFolder(id, root);
        qCInfo(Log::session(), "Recovering interrupted session %s", qUtf8Printable(brisko::uuidText(id)));
        // The tracks are opened only for a meeting that has no end of its own.
        const std::optional<QDateTime> ended = meeting->endedAt();
        const QDateTime end = ended ? *ended : recoveredEnd(*meeting, folder);
        logIfFailed(m_store.markProcessing(meeting, end), "state", id);
        if (InterruptedRuns::count(folder) >= maxInterruptedRuns) {
            InterruptedRuns::end(folder);
            qCCritical(Log::transcription(), "Processing failed: %s", interruptedTwice);
            recordProcessingFailure(meeting, QString::fromUtf8(interruptedTwice));
            continue;
        }
        enqueueProcessing(meeting);
    }
}

// What the main thread and the background thread of one retention run share. Each due meeting is
// either claimed by the removal just before its audio goes or withdrawn by the main thread before
// that (the user deleted it or asked for it to be transcribed again), never both.
struct AfterCallWork::RetentionRun {
    std::mutex mutex;
    QSet<QUuid> claimed;
    QSet<QUuid> withdrawn;
    QPromise<void> ended; // finished once the run's marks are stored

    bool claim(const QUuid& id)
    {
        const std::lock_guard lock(mutex);
        if (withdrawn.contains(id))
            return false;
        claimed.insert(id);
        return true;
    }
    bool withdraw(const QUuid& id)
    {
        const std::lock_guard lock(mutex);
        if (claimed.contains(id))
            return false;
        withdrawn.insert(id);
        return true;
    }
};

void AfterCallWork::applyRetention()
{
    // Audio being sealed is not deleted under the sealing; the next run does the work.
    if (m_sealingJobs != 0)
        return;
    if (m_retentionRun) {
        m_retentionAgain = true;
        return;
    }
    auto planned = m_store.planRetention(m_environment.now(), m_environment.dataRoot());
    if (!planned.ok()) {
        qCCritical(Log::storage(), "Retention failed: %s", qUtf8Printable(planned.error().description()));
        return;
    }
    m_retentionRun = std::make_shared<RetentionRun>();
    m_retentionRun->ended.start();
    emit changed(Field::retentionRunning);
    retentionBody(std::move(*planned));
}

QCoro::Task<> AfterCallWork::retentionBody(SessionStore::RetentionPlan plan)
{
    const QPointer<AfterCallWork> self(this);
    const std::shared_ptr<RetentionRun> run = m_retentionRun;
    QFuture<std::vector<QUuid>> removing = BackgroundWork::run(
        [removal = plan.removal, run] { return removal.run([&run](const QUuid& id) { return run->claim(id); }); });
    const std::vector<QUuid> removed = co_await removing;
    if (!self) {
        run->ended.finish();
        co_return;
    }
    const auto marked = m_store.markAudioRemoved(plan.due, removed, plan.removal.now);
    m_retentionRun.reset();
    emit changed(Field::retentionRunning);
    run->ended.finish();
    if (!marked.ok())
        qCCritical(Log::storage(), "Retention failed: %s", qUtf8Printable(marked.error().description()));
    else if (*marked > 0)
        m_coordinator.raiseRevision();
    if (std::exchange(m_retentionAgain, false))
        applyRetention();
}

bool AfterCallWork::withdrawFromRetention(const QUuid& id)
{
    return !m_retentionRun || m_retentionRun->withdraw(id);
}

QCoro::Task<> AfterCallWork::retentionEnded()
{
    const QPointer<AfterCallWork> self(this);
    while (self && self->m_retentionRun) {
        QFuture<void> ended = self->m_retentionRun->ended.future();
        co_await ended;
    }
}

void AfterCallWork::watchWake(platform::power::WakeWatch& wake)
{
    connect(&wake, &platform::power::WakeWatch::woke, this, [this] { applyRetention(); });
}
