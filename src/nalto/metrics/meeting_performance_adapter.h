#pragma once
// The meeting performance collector as the recording coordinator reaches it: the work after a call
// through the coordinator's performance interface, the recording's start, stop and capture changes
// through the recording's measuring calls. Both refer to a collector that outlives the coordinator
// (the app's shared one).

#include "brisko/diagnostics/activity_label.h"
#include "nalto/metrics/meeting_performance.h"
#include "nalto/model/locale.h"
#include "nalto/sessions/orchestrator/orchestrator_services.h"
#include "nalto/sessions/recording/recording_environment.h"

#include <QString>

#include <functional>
#include <optional>

class MeetingPerformanceAdapter : public CoordinatorPerformance {
public:
    explicit MeetingPerformanceAdapter(MeetingPerformance& performance) : m_performance(performance) {}

    bool measuring() const override { return m_performance.measuring(); }
    void record(const brisko::diagnostics::MetricStep& step, const QUuid& id) override;
    void record(const brisko::diagnostics::StepLog* log, const QUuid& id) override;
    std::optional<bool> presentation(const QUuid& id) const override;
    void setSpeakers(const QUuid& id, const brisko::diagnostics::MetricSpeakers& figures) override;
    void setAttachments(const QUuid& id, const brisko::diagnostics::MetricAttachments& figures) override;
    void submitReport(const MeetingSession& meeting) override;
    void discard(const QUuid& id) override;

private:
    MeetingPerformance& m_performance;
};

// What a recording tells the collector and the diagnostics activity label. `liveEngine` names the
// live engine that serves a locale ("speech", "dictation"), or none, when nothing is noted.
RecordingEnvironment::Measuring recordingMeasuring(MeetingPerformance& performance,
                                                   brisko::diagnostics::ActivityLabel& activity,
                                                   std::function<std::optional<QString>(const Locale&)> liveEngine);
