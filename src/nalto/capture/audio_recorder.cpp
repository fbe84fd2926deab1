#include "nalto/capture/audio_recorder.h"

#include "base/log.h"

#include <algorithm>

AudioRecorder::AudioRecorder(const QString& micPath, const QString& remotePath, CaptureClock& clock, Options options)
    : m_clock(clock)
{
    m_tee = std::make_unique<AudioTee>();
    m_writer = std::make_shared<AudioFileWriter>(
        std::map<AudioTrack, QString>{{AudioTrack::Mic, micPath}, {AudioTrack::Remote, remotePath}});
    m_tee->add(m_writer);
    m_mic = std::make_unique<MicRecorder>(*m_tee, m_clock, std::move(options.mic));
    m_tap = std::make_unique<ProcessTapRecorder>(*m_tee, m_clock, std::move(options.tap));
}

brisko::Status<CaptureError> AudioRecorder::start(const CaptureTarget& target)
{
    m_target = target;
    m_startedAt = m_clock.now();
    if (auto mic = m_mic->start(); !mic.ok())
        return mic;
    if (auto tap = m_tap->start(target); !tap.ok()) {
        m_mic->stop();
        return tap;
    }
    return {};
}

bool AudioRecorder::remoteIsSilent() const
{
    if (!m_target || m_target->kind == CaptureTarget::Kind::SystemWide)
        return false;
    const auto alignment = m_tap->alignment();
    if (!alignment)
        return false;
    return m_clock.now() - alignment->startedAt >= 60.0 && alignment->audible < 2.0;
}

std::optional<QString> AudioRecorder::remoteWarning(const std::optional<QString>& appName, bool micHeardSignal,
                                                    double duration, double remoteAudible)
{
    if (!appName || !micHeardSignal || duration < 60.0 || remoteAudible >= std::max(0.02 * duration, 5.0))
        return std::nullopt;
    const QString& name = *appName;
    return QStringLiteral("Nalto heard almost nothing from the other people in this call, so the transcript has only "
                          "your side. If others spoke, Nalto didn\u2019t receive ") +
           name +
           QStringLiteral("\u2019s audio: check that Nalto is allowed to record other apps\u2019 audio in your "
                          "system\u2019s privacy settings, then quit and reopen Nalto. If it is allowed, restarting ") +
           name + QStringLiteral(" before the next call can help.");
}

AudioRecorder::Stopped AudioRecorder::stop()
{
    const MicRecorder::Stopped mic = m_mic->stop();
    const double audible = m_tap->stop();
    m_writer->finishAll();
    const auto latest = m_tap->latestTarget();
    std::optional<QString> appName;
    if (latest && latest->kind == CaptureTarget::Kind::Processes && latest->app)
        appName = latest->app->name;
    else if (m_target && m_target->kind == CaptureTarget::Kind::Processes && m_target->app)
        appName = m_target->app->name;
    const double duration = m_startedAt ? m_clock.now() - *m_startedAt : 0;
    Stopped result;
    result.remoteWarning = remoteWarning(appName, mic.heardSignal, duration, audible);
    if (result.remoteWarning)
        qCCritical(Log::audio(), "Tap: %s", qUtf8Printable(*result.remoteWarning));
    result.writeFailure = m_writer->firstFailure();
    result.micWarning = mic.warning;
    return result;
}
