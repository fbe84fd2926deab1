#include "nalto/metrics/meeting_performance.h"

#include "nalto/capture/meet_tile_locator.h"
#include "nalto/files/data_directory.h"
#include "nalto/metrics/crash_reporting.h"
#include "nalto/store/meeting_session.h"
#include "platform/posix/file_io.h"

#include <QCoreApplication>
#include <QFile>

#include <filesystem>
#include <system_error>

using brisko::diagnostics::MetricAttachments;
using brisko::diagnostics::MetricReport;
using brisko::diagnostics::MetricSpeakers;
using brisko::diagnostics::MetricStep;
using brisko::diagnostics::StepLog;
using brisko::diagnostics::StepMeasurement;

MeetingPerformance::MeetingPerformance(Environment environment) : m_environment(std::move(environment)) {}

MeetingPerformance& MeetingPerformance::shared()
{
    static MeetingPerformance made(Environment{
        .measuring = [] { return CrashReporting::isSharing(); },
        .hub = &CrashReporting::shared(),
        .modelsFolder = DataDirectory::modelsURL(),
        .audioProcesses = [] { return AudioProcess::all(); },
        .ownPid = int(QCoreApplication::applicationPid()),
    });
    return made;
}

void MeetingPerformance::noteTarget(const QUuid& id, const CaptureTarget& target)
{
    if (target.kind == CaptureTarget::Kind::Processes && target.app) {
        m_sources[id] = target.app->diagnosticsName;
        m_platforms[id] = target.app->platform;
        return;
    }
    // System-wide: the app that holds the microphone, if any; a list that cannot be read is empty.
    std::vector<AudioProcess> processes;
    if (auto listed = m_environment.audioProcesses())
        processes = std::move(*listed);
    m_sources[id] = MeetingApp::sourceLabel(processes, m_environment.ownPid);
    m_platforms[id] = Platform::Unknown;
}

void MeetingPerformance::beginRecording(const QUuid& id, const CaptureTarget& target)
{
    if (!measuring())
        return;
    m_recordings[id] = std::make_shared<StepMeasurement>(false);
    noteTarget(id, target);
    MeetTileLocator::presenting.store(false);
}

void MeetingPerformance::noteSource(const QUuid& id, const CaptureTarget& target)
{
    if (m_recordings.contains(id))
        noteTarget(id, target);
}

void MeetingPerformance::noteLiveEngine(const QString& engine, const QUuid& id)
{
    if (m_recordings.contains(id))
        m_liveEngines[id] = engine;
}

void MeetingPerformance::endRecording(const QUuid& id)
{
    const std::optional<QString> engine =
        m_liveEngines.contains(id) ? std::optional<QString>(m_liveEngines.take(id)) : std::nullopt;
    const std::shared_ptr<StepMeasurement> measurement = m_recordings.take(id);
    if (!measurement)
        return;
    m_steps[id].push_back(measurement->finish(QStringLiteral("recording"), engine, std::nullopt, true));
    if (m_platforms.contains(id) && m_platforms.take(id) == Platform::Meet)
        m_presentations[id] = MeetTileLocator::presenting.load();
}

std::optional<bool> MeetingPerformance::presentation(const QUuid& id) const
{
    const auto found = m_presentations.constFind(id);
    return found == m_presentations.constEnd() ? std::nullopt : std::optional<bool>(*found);
}

void MeetingPerformance::record(const StepLog* log, const QUuid& id)
{
    if (!log)
        return;
    std::vector<MetricStep>& steps = m_steps[id];
    for (MetricStep& step : log->recorded())
        steps.push_back(std::move(step));
}

void MeetingPerformance::record(const MetricStep& step, const QUuid& id)
{
    m_steps[id].push_back(step);
}

void MeetingPerformance::setSpeakers(const QUuid& id, const MetricSpeakers& speakers)
{
    if (measuring())
        m_speakers[id] = speakers;
}

void MeetingPerformance::setAttachments(const QUuid& id, const MetricAttachments& attachments)
{
    if (measuring())
        m_attachments[id] = attachments;
}

void MeetingPerformance::discard(const QUuid& id)
{
    m_recordings.remove(id);
    m_steps.remove(id);
    m_sources.remove(id);
    m_platforms.remove(id);
    m_presentations.remove(id);
    m_speakers.remove(id);
    m_attachments.remove(id);
    m_liveEngines.remove(id);
}

void MeetingPerformance::submitReport(const MeetingSession& meeting)
{
    submitReport(meeting.id(), meeting.platform(), meeting.duration());
}

void MeetingPerformance::submitReport(const QUuid& id, Platform platform, std::optional<double> durationSeconds)
{
    const std::optional<QString> source = m_sources.contains(id) ? m_sources.take(id) : std::nullopt;
    const std::optional<MetricSpeakers> speakers =
        m_speakers.contains(id) ? std::optional<MetricSpeakers>(m_speakers.take(id)) : std::nullopt;
    const std::optional<MetricAttachments> attachments =
        m_attachments.contains(id) ? std::optional<MetricAttachments>(m_attachments.take(id)) : std::nullopt;
    m_presentations.remove(id);
    const std::vector<MetricStep> steps = m_steps.take(id);
    if (steps.empty())
        return;
    const std::optional<QString> length =
        durationSeconds ? std::optional<QString>(brisko::diagnostics::lengthBand(*durationSeconds)) : std::nullopt;
    const MetricReport report = MetricReport::make(
        {
            .kind = kind(steps),
            .lengthBand = length,
            .source = source,
            .platform = rawValue(platform),
            .modelsGB = modelsSize(),
            .steps = steps,
            .speakers = speakers,
            .attachments = attachments,
        },
        QDateTime::currentDateTimeUtc());
    if (m_environment.hub)
        m_environment.hub->enqueue(report);
}

QString MeetingPerformance::kind(const std::vector<MetricStep>& steps)
{
    for (const MetricStep& step : steps)
        for (const char* name : {"recording", "live-transcription", "transcription", "diarization"})
            if (step.step == QLatin1String(name))
                return QStringLiteral("meeting");
    return QStringLiteral("summary");
}

std::optional<double> MeetingPerformance::modelsSize() const
{
    return modelsSize(m_environment.modelsFolder);
}

std::optional<double> MeetingPerformance::modelsSize(const QString& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(fs::path(folder.toStdString()), fs::directory_options::none, error);
    if (error)
        return std::nullopt;
    double bytes = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        // Links are not followed: a link counts its own blocks, which are none for a short one.
        const auto status = platform::posix::statusAt(QFile::decodeName(QByteArray::fromStdString(it->path().native())), false);
        if (status && status->kind == platform::posix::EntryKind::regular)
            bytes += double(status->allocatedBytes);
    }
    return bytes / 1e9;
}
