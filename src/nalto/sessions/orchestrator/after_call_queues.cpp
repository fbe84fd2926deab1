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
    drainQueues();
}

void AfterCallWork::drainQueues()
{
    m_passes->stampBatteryHolds();
    if (m_isDraining)
        return;
    assign(m_isDraining, true, Field::isDraining);
    // A task of its own on the main thread's event loop, never inside the caller's step (a stop, an
    // enqueue from an edit). Nothing holds or cancels it: a coordinator gone by then ends it.
    const QPointer<AfterCallWork> self(this);
    QMetaObject::invokeMethod(
        this, [self] { runNextWork(self); }, Qt::QueuedConnection);
}

bool AfterCallWork::isIdle() const
{
    if (m_coordinator.isRecording() || m_coordinator.isStarting() || !m_processingQueue.empty() || m_passes->isRunning())
        return false;
    using Kind = SummaryModel::State::Kind;
    const Kind model = m_summaryModel->state();
    const bool modelCouldRun = model == Kind::downloading || model == Kind::ready || m_summaryModel->modelInUse();
    return !modelCouldRun || (m_passes->summaryQueue().empty() && m_passes->onScreenQueue().empty());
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
        MeetingPasses& passes = *self->m_passes;
        passes.stampBatteryHolds();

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
        if (!recording && modelInUse) {
            if (const MeetingPtr meeting = passes.nextSummary()) {
                self->setActivity(QStringLiteral("summary"));
                co_await passes.runSummary(meeting);
                if (!self)
                    co_return;
                continue;
            }
        }
        if (!recording && !self->m_coordinator.isStarting() && modelInUse) {
            if (const MeetingPtr meeting = passes.nextReading()) {
                self->setActivity(QStringLiteral("reading"));
                const bool finished = co_await passes.runReading(meeting);
                if (!self)
                    co_return;
                if (finished)
                    continue;
                // A recording stopped the reading: the meeting stays queued and this task ends.
            }
        }

        self->setActivity(self->m_coordinator.isRecording() ? QStringLiteral("recording") : QStringLiteral("idle"));
        self->assign(self->m_isDraining, false, Field::isDraining);
        co_return;
    }
}
