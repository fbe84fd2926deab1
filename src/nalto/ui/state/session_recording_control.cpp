#include "nalto/ui/state/session_recording_control.h"

#include "nalto/store/meeting_session.h"
#include "nalto/sessions/orchestrator/session_controls.h"

#include <utility>

namespace nalto::ui {

SessionRecordingControl::SessionRecordingControl(SessionControls& controls, QObject* parent)
    : RecordingControl(parent), m_controls(controls), m_seen(read())
{
    connect(&m_controls, &SessionControls::changed, this, &SessionRecordingControl::changed);
}

bool SessionRecordingControl::autoRecordEnabled() const
{
    return m_controls.autoRecordEnabled();
}

bool SessionRecordingControl::isRecording() const
{
    return m_controls.phase().isRecording();
}

void SessionRecordingControl::startRecording()
{
    m_controls.startRecording();
}

qint64 SessionRecordingControl::revision() const
{
    return m_controls.revision();
}

std::optional<QUuid> SessionRecordingControl::currentSessionID() const
{
    if (const SessionControls::MeetingPtr meeting = m_controls.currentSession())
        return meeting->id();
    return std::nullopt;
}

std::optional<QDateTime> SessionRecordingControl::recordingStart() const
{
    const RecordingPhase& phase = m_controls.phase();
    if (!phase.isRecording() || !phase.startedAt().isValid())
        return std::nullopt;
    return phase.startedAt();
}

bool SessionRecordingControl::isPaused() const
{
    return m_controls.isPaused();
}

bool SessionRecordingControl::micStalled() const
{
    return m_controls.micStalled();
}

bool SessionRecordingControl::remoteSilent() const
{
    return m_controls.remoteSilent();
}

std::optional<QString> SessionRecordingControl::captureDescription() const
{
    return m_controls.captureDescription();
}

void SessionRecordingControl::stopRecording()
{
    m_controls.stopRecording();
}

void SessionRecordingControl::pause()
{
    m_controls.pause();
}

void SessionRecordingControl::resume()
{
    m_controls.resume();
}

void SessionRecordingControl::retranscribe(const QUuid& id)
{
    if (const std::shared_ptr<MeetingSession> meeting = m_controls.meeting(id))
        m_controls.retranscribe(meeting);
}

SessionRecordingControl::Seen SessionRecordingControl::read() const
{
    return {autoRecordEnabled(), isRecording(), recordingStart(), isPaused(), micStalled(),
            remoteSilent(),      captureDescription(), revision()};
}

void SessionRecordingControl::changed()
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
