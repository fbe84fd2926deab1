#pragma once
// The performance data of one meeting, from the start of its recording until the work after the call
// is over: the recording measured as a step, the steps the processing, summary and on-screen passes
// measure, the speaker and attachment statistics and what the recording tapped; then one
// performance report handed to the diagnostics hub. It measures only while the user shares
// diagnostics. Main thread only; the maps are keyed by the meeting's identifier.

#include "base/result.h"
#include "brisko/diagnostics/diagnostics.h"
#include "brisko/diagnostics/step_log.h"
#include "brisko/diagnostics/step_measurement.h"
#include "nalto/capture/audio_process.h"
#include "nalto/model/meeting_platform.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MeetingSession;

class MeetingPerformance {
public:
    // What the collector reads besides its own maps; tests give their own.
    struct Environment {
        std::function<bool()> measuring;                   // sharing is on now
        brisko::diagnostics::Diagnostics* hub = nullptr;   // where reports are queued
        QString modelsFolder;                              // the data root's Models folder
        std::function<brisko::Result<std::vector<AudioProcess>, CaptureError>()> audioProcesses;
        int ownPid = 0;
    };

    explicit MeetingPerformance(Environment environment);

    // The app's collector over the shared hub.
    static MeetingPerformance& shared();

    // Starts measuring the recording when measuring is on, and notes what it taps.
    void beginRecording(const QUuid& id, const CaptureTarget& target);
    // The recording now taps another target.
    void noteSource(const QUuid& id, const CaptureTarget& target);
    void noteLiveEngine(const QString& engine, const QUuid& id);
    // Finishes the recording's step; for a Meet call keeps whether a presentation was seen.
    void endRecording(const QUuid& id);
    std::optional<bool> presentation(const QUuid& id) const;
    // Appends the steps the log holds now, in order.
    void record(const brisko::diagnostics::StepLog* log, const QUuid& id);
    void record(const brisko::diagnostics::MetricStep& step, const QUuid& id);
    // Kept only while measuring is on.
    void setSpeakers(const QUuid& id, const brisko::diagnostics::MetricSpeakers& speakers);
    void setAttachments(const QUuid& id, const brisko::diagnostics::MetricAttachments& attachments);
    // Forgets the meeting; a recording still measured stops.
    void discard(const QUuid& id);
    // Builds the meeting's report from what was kept (which goes, whatever happens) and queues it.
    void submitReport(const MeetingSession& meeting);
    void submitReport(const QUuid& id, Platform platform, std::optional<double> durationSeconds);

    bool measuring() const { return m_environment.measuring(); }

    // "meeting" when a step is "recording", "live-transcription", "transcription" or
    // "diarization"; else "summary".
    static QString kind(const std::vector<brisko::diagnostics::MetricStep>& steps);
    // The allocated size of the Models folder in decimal gigabytes, links not followed; none when the
    // folder cannot be listed.
    std::optional<double> modelsSize() const;
    static std::optional<double> modelsSize(const QString& folder);

private:
    void noteTarget(const QUuid& id, const CaptureTarget& target);

    Environment m_environment;
    QHash<QUuid, std::shared_ptr<brisko::diagnostics::StepMeasurement>> m_recordings;
    QHash<QUuid, std::vector<brisko::diagnostics::MetricStep>> m_steps;
    QHash<QUuid, std::optional<QString>> m_sources;
    QHash<QUuid, Platform> m_platforms;
    QHash<QUuid, bool> m_presentations;
    QHash<QUuid, brisko::diagnostics::MetricSpeakers> m_speakers;
    QHash<QUuid, brisko::diagnostics::MetricAttachments> m_attachments;
    QHash<QUuid, QString> m_liveEngines;
};
