// Retention's listings and removals run on a background thread; the meetings are read and marked on
// the main thread only.
#include "nalto/sessions/orchestrator/meeting_retention.h"

#include "base/log.h"
#include "nalto/sessions/orchestrator/background_work.h"
#include "platform/power/wake_watch.h"

#include <QPointer>
#include <QPromise>
#include <QSet>
#include <qcoro/qcorofuture.h>

#include <mutex>
#include <utility>

// What the main thread and the background thread of one run share. Each due meeting is either
// claimed by the removal just before its audio goes or withdrawn by the main thread before that (the
// user deleted it or asked for it to be transcribed again), never both.
struct MeetingRetention::Run {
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

MeetingRetention::MeetingRetention(SessionStore& store, Neighbours neighbours, QObject* parent)
    : QObject(parent), m_store(store), m_neighbours(std::move(neighbours))
{
}

MeetingRetention::~MeetingRetention() = default;

void MeetingRetention::apply()
{
    // Audio being sealed is not deleted under the sealing; the next run does the work.
    if (m_neighbours.isSealing())
        return;
    if (m_run) {
        m_again = true;
        return;
    }
    auto planned = m_store.planRetention(m_neighbours.now(), m_neighbours.dataRoot());
    if (!planned.ok()) {
        qCCritical(Log::storage(), "Retention failed: %s", qUtf8Printable(planned.error().description()));
        return;
    }
    m_run = std::make_shared<Run>();
    m_run->ended.start();
    emit runningChanged();
    body(std::move(*planned));
}

QCoro::Task<> MeetingRetention::body(SessionStore::RetentionPlan plan)
{
    const QPointer<MeetingRetention> self(this);
    const std::shared_ptr<Run> run = m_run;
    QFuture<std::vector<QUuid>> removing = BackgroundWork::run(
        [removal = plan.removal, run] { return removal.run([&run](const QUuid& id) { return run->claim(id); }); });
    const std::vector<QUuid> removed = co_await removing;
    if (!self) {
        run->ended.finish();
        co_return;
    }
    const auto marked = m_store.markAudioRemoved(plan.due, removed, plan.removal.now);
    m_run.reset();
    emit runningChanged();
    run->ended.finish();
    if (!marked.ok())
        qCCritical(Log::storage(), "Retention failed: %s", qUtf8Printable(marked.error().description()));
    else if (*marked > 0)
        m_neighbours.raiseRevision();
    if (std::exchange(m_again, false))
        apply();
}

bool MeetingRetention::withdraw(const QUuid& id)
{
    return !m_run || m_run->withdraw(id);
}

QCoro::Task<> MeetingRetention::ended()
{
    const QPointer<MeetingRetention> self(this);
    while (self && self->m_run) {
        QFuture<void> ended = self->m_run->ended.future();
        co_await ended;
    }
}

void MeetingRetention::watchWake(platform::power::WakeWatch& wake)
{
    connect(&wake, &platform::power::WakeWatch::woke, this, [this] { apply(); });
}
