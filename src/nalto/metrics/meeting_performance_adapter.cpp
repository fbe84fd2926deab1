#include "nalto/metrics/meeting_performance_adapter.h"

#include "nalto/store/meeting_session.h"

void MeetingPerformanceAdapter::record(const brisko::diagnostics::MetricStep& step, const QUuid& id)
{
    m_performance.record(step, id);
}

void MeetingPerformanceAdapter::record(const brisko::diagnostics::StepLog* log, const QUuid& id)
{
    m_performance.record(log, id);
}

std::optional<bool> MeetingPerformanceAdapter::presentation(const QUuid& id) const
{
    return m_performance.presentation(id);
}

void MeetingPerformanceAdapter::setSpeakers(const QUuid& id, const brisko::diagnostics::MetricSpeakers& figures)
{
    m_performance.setSpeakers(id, figures);
}

void MeetingPerformanceAdapter::setAttachments(const QUuid& id, const brisko::diagnostics::MetricAttachments& figures)
{
    m_performance.setAttachments(id, figures);
}

void MeetingPerformanceAdapter::submitReport(const MeetingSession& meeting)
{
    m_performance.submitReport(meeting);
}

void MeetingPerformanceAdapter::discard(const QUuid& id)
{
    m_performance.discard(id);
}

RecordingEnvironment::Measuring recordingMeasuring(MeetingPerformance& performance,
                                                   brisko::diagnostics::ActivityLabel& activity,
                                                   std::function<std::optional<QString>(const Locale&)> liveEngine)
{
    MeetingPerformance* const collector = &performance;
    RecordingEnvironment::Measuring measuring;
    measuring.beginRecording = [collector](const QUuid& id, const CaptureTarget& target) {
        collector->beginRecording(id, target);
    };
    measuring.noteSource = [collector](const QUuid& id, const CaptureTarget& target) { collector->noteSource(id, target); };
    measuring.endRecording = [collector](const QUuid& id) { collector->endRecording(id); };
    measuring.activity = [label = &activity](const QString& value) { label->setValue(value); };
    measuring.active = [collector] { return collector->measuring(); };
    if (liveEngine) {
        measuring.noteLiveEngine = [collector, liveEngine = std::move(liveEngine)](const Locale& locale, const QUuid& id) {
            if (const std::optional<QString> engine = liveEngine(locale))
                collector->noteLiveEngine(*engine, id);
        };
    }
    return measuring;
}
