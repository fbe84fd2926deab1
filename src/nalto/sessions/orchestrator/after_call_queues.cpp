// The work after a call: one queue each for processing, summaries and on-screen reading, worked off
// one item at a time by a single drain task on the main thread. Processing goes first and runs even
// during a recording; summaries and readings wait for the recording's end, for a model and, unless
// allowed, for mains power. Once per launch the task first seals what earlier runs left unsealed.
// A meeting's performance report goes after the last pass that follows its processing.
#include "nalto/sessions/orchestrator/after_call_work.h"

#include "nalto/sessions/orchestrator/coordinator_queues.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

using CoordinatorQueues::contains;

void AfterCallWork::enqueueProcessing(const MeetingPtr& meeting)
{
    std::vector<MeetingPtr> queue = m_processingQueue;
    queue.push_back(meeting);
    assign(m_processingQueue, std::move(queue), Field::processingQueue);
    m_coordinator.drainQueues();
}

void AfterCallWork::drainQueues()
{
    stampBatteryHolds();
    if (m_isDraining)
        return;
    assign(m_isDraining, true, Field::isDraining);
    // A task of its own on the main thread's event loop, never inside the caller's step (a stop, an
    // enqueue from an edit). Nothing holds or cancels it: a coordinator gone by then ends it.
    const QPointer<AfterCallWork> self(this);
    QMetaObject::invokeMethod(
        this, [self] { runNextWork(self); }, Qt::QueuedConnection);
}

void AfterCallWork::stampBatteryHolds()
{
    const auto stamp = [this](const std::vector<MeetingPtr>& queue, const QSet<QUuid>& allowed,
                              QHash<QUuid, QDateTime>& heldSince, Field field) {
        QHash<QUuid, QDateTime> stamped = heldSince;
        for (const MeetingPtr& meeting : queue) {
            const QUuid id = meeting->id();
            if (!stamped.contains(id) && isHeldOnBattery(meeting, allowed))
                stamped.insert(id, m_environment.now());
        }
        assign(heldSince, std::move(stamped), field);
    };
    stamp(m_summaryQueue, m_summaryOnBattery, m_summaryHeldSince, Field::summaryHeldSince);
    stamp(m_onScreenQueue, m_onScreenOnBattery, m_onScreenHeldSince, Field::onScreenHeldSince);
}

void AfterCallWork::dropPassWork(const std::optional<QUuid>& id)
{
    if (!id) {
        assign(m_summaryQueue, std::vector<MeetingPtr>{}, Field::summaryQueue);
        assign(m_onScreenQueue, std::vector<MeetingPtr>{}, Field::onScreenQueue);
        assign(m_summaryOnBattery, QSet<QUuid>{}, Field::summaryOnBattery);
        assign(m_onScreenOnBattery, QSet<QUuid>{}, Field::onScreenOnBattery);
        assign(m_summaryHeldSince, QHash<QUuid, QDateTime>{}, Field::summaryHeldSince);
        assign(m_onScreenHeldSince, QHash<QUuid, QDateTime>{}, Field::onScreenHeldSince);
        return;
    }
    const auto without = [&id](std::vector<MeetingPtr> queue) {
        std::erase_if(queue, [&](const MeetingPtr& m) { return m->id() == *id; });
        return queue;
    };
    assign(m_summaryQueue, without(m_summaryQueue), Field::summaryQueue);
    assign(m_onScreenQueue, without(m_onScreenQueue), Field::onScreenQueue);
    assignWithout(m_summaryOnBattery, *id, Field::summaryOnBattery);
    assignWithout(m_onScreenOnBattery, *id, Field::onScreenOnBattery);
    assignWithout(m_summaryHeldSince, *id, Field::summaryHeldSince);
    assignWithout(m_onScreenHeldSince, *id, Field::onScreenHeldSince);
}

void AfterCallWork::dismissReprocessNote(const QUuid& id)
{
    assignWithout(m_reprocessNotes, id, Field::reprocessNotes);
}

void AfterCallWork::setActivity(const QString& label)
{
    if (m_pipeline.activity)
        m_pipeline.activity->setValue(label);
}

QCoro::Task<> AfterCallWork::runNextWork(QPointer<AfterCallWork> self)
{
    // Every iteration reads the queues afresh: any of them may have changed while a step was awaited.
    while (self) {
        self->stampBatteryHolds();

        if (self->m_needsLeftoverSealing) {
            self->assign(self->m_needsLeftoverSealing, false, Field::needsLeftoverSealing);
            co_await self->sealLeftoverAudio();
            continue;
        }

        if (!self->m_processingQueue.empty()) {
            const MeetingPtr head = self->m_processingQueue.front();
            self->setActivity(QStringLiteral("transcription"));
            if (self->m_liveModels->isPreparing())
                self->m_liveModels->cancel();
            co_await self->processSession(head);
            if (!self)
                co_return;
            self->m_markedRun.clear(); // the run removed its mark
            // Only this task removes entries; the head is the first entry that is this same request.
            std::vector<MeetingPtr> queue = self->m_processingQueue;
            if (const auto at = std::ranges::find(queue, head); at != queue.end())
                queue.erase(at);
            self->assign(self->m_processingQueue, std::move(queue), Field::processingQueue);
            if (self->m_processingQueue.empty())
                self->m_coordinator.prepareLiveModels();
            continue;
        }

        const bool recording = self->m_coordinator.isRecording();
        const bool modelInUse = self->m_summaryModel->modelInUse().has_value();
        const auto firstRunnable = [&self](const std::vector<MeetingPtr>& queue, const QSet<QUuid>& allowed) {
            const auto at = std::ranges::find_if(
                queue, [&](const MeetingPtr& meeting) { return !self->isHeldOnBattery(meeting, allowed); });
            return at == queue.end() ? MeetingPtr() : *at;
        };

        if (!recording && modelInUse) {
            if (const MeetingPtr meeting = firstRunnable(self->m_summaryQueue, self->m_summaryOnBattery)) {
                const QUuid id = meeting->id();
                self->setActivity(QStringLiteral("summary"));
                // The pass marks the meeting as the one being summarised for as long as it works.
                co_await self->summarizeSession(meeting);
                if (!self)
                    co_return;
                if (!meeting->isLive())
                    self->m_performance->discard(id);
                else if (!contains(self->m_onScreenQueue, id))
                    self->m_performance->submitReport(*meeting);
                std::vector<MeetingPtr> queue = self->m_summaryQueue;
                std::erase_if(queue, [&](const MeetingPtr& m) { return m->id() == id; });
                self->assign(self->m_summaryQueue, std::move(queue), Field::summaryQueue);
                self->assignWithout(self->m_summaryOnBattery, id, Field::summaryOnBattery);
                self->assignWithout(self->m_summaryHeldSince, id, Field::summaryHeldSince);
                continue;
            }
        }

        if (!recording && !self->m_coordinator.isStarting() && modelInUse) {
            if (const MeetingPtr meeting = firstRunnable(self->m_onScreenQueue, self->m_onScreenOnBattery)) {
                const QUuid id = meeting->id();
                self->setActivity(QStringLiteral("reading"));
                // The pass marks the meeting as the one being read for as long as it works.
                const bool finished = co_await self->readOnScreen(meeting);
                if (!self)
                    co_return;
                if (finished) {
                    if (meeting->isLive())
                        self->m_performance->submitReport(*meeting);
                    else
                        self->m_performance->discard(id);
                    std::vector<MeetingPtr> queue = self->m_onScreenQueue;
                    std::erase_if(queue, [&](const MeetingPtr& m) { return m->id() == id; });
                    self->assign(self->m_onScreenQueue, std::move(queue), Field::onScreenQueue);
                    self->assignWithout(self->m_onScreenOnBattery, id, Field::onScreenOnBattery);
                    self->assignWithout(self->m_onScreenHeldSince, id, Field::onScreenHeldSince);
                    continue;
                }
                // A recording stopped the reading: the meeting stays queued and this task ends.
            }
        }

        self->setActivity(self->m_coordinator.isRecording() ? QStringLiteral("recording") : QStringLiteral("idle"));
        self->assign(self->m_isDraining, false, Field::isDraining);
        co_return;
    }
}
