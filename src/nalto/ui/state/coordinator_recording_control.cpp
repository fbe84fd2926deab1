#include "nalto/ui/state/coordinator_recording_control.h"

#include "nalto/store/meeting_session.h"
#include "nalto/sessions/orchestrator/session_controls.h"

#include <utility>

namespace nalto::ui {

CoordinatorRecordingControl::CoordinatorRecordingControl(SessionControls& controls, QObject* parent)
    : RecordingControl(parent), m_controls(controls), m_seen(read())
{
    connect(&m_controls, &SessionControls::changed, this, &CoordinatorRecordingControl::changed);
}

bool CoordinatorRecordingControl::autoRecordEnabled() const
{
    return m_controls.autoRecordEnabled();
}

bool CoordinatorRecordingControl::isRecording() const
{
    return m_controls.phase().isRecording();
}

void CoordinatorRecordingControl::startRecording()
{
    m_controls.startRecording();
}

qint64 CoordinatorRecordingControl::revision() const
{
    return m_controls.revision();
}

std::optional<QUuid> CoordinatorRecordingControl::currentMeetingID() const
{
    if (const SessionControls::MeetingPtr meeting = m_controls.currentSession())
        return meeting->id();
    return std::nullopt;
}

std::optional<QDateTime> CoordinatorRecordingControl::recordingStart() const
{
    const RecordingPhase& phase = m_controls.phase();
    if (!phase.isRecording() || !phase.startedAt().isValid())
        return std::nullopt;
    return phase.startedAt();
}

bool CoordinatorRecordingControl::isPaused() const
{
    return m_controls.isPaused();
}

bool CoordinatorRecordingControl::micStalled() const
{
    return m_controls.micStalled();
}

bool CoordinatorRecordingControl::remoteSilent() const
{
    return m_controls.remoteSilent();
}

std::optional<QString> CoordinatorRecordingControl::captureDescription() const
{
    return m_controls.captureDescription();
}

void CoordinatorRecordingControl::stopRecording()
{
    m_controls.stopRecording();
}

void CoordinatorRecordingControl::pause()
{
    m_controls.pause();
}

void CoordinatorRecordingControl::resume()
{
    m_controls.resume();
}

void CoordinatorRecordingControl::retranscribe(const QUuid& id)
{
    if (const std::shared_ptr<MeetingSession> meeting = m_controls.meeting(id))
        m_controls.retranscribe(meeting);
}

CoordinatorRecordingControl::Seen CoordinatorRecordingControl::read() const
{
    return {autoRecordEnabled(), isRecording(), recordingStart(), isPaused(), micStalled(),
            remoteSilent(),      captureDescription(), revision()};
}

void CoordinatorRecordingControl::changed()
{
    const Seen now = read();
    const Seen before = std::exchange(m_seen, now);
    if (now.autoRecord != before.autoRecord || now.recording != before.recording)
        emit recordingChanged();
    if (now.start != before.start || now.paused != before.paused || now.micStalled != before.micStalled
        || now.remoteSilent != before.remoteSilent || now.capture != before.capture)
        emit statusChanged();
    if (now.revision != before.revision)
        emit revisionChanged();
}

} // namespace nalto::ui
