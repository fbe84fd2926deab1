#include "nalto/sessions/orchestrator/orchestrator_controls.h"

#include "nalto/live/live_preview.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"

namespace {

// The fields the surfaces show; changes of the others (timers, queues after the transcript, sealing)
// are not passed on, so the panel is not redrawn for them.
bool shown(SessionOrchestrator::Field field)
{
    using F = SessionOrchestrator::Field;
    switch (field) {
    case F::autoRecordEnabled:
    case F::speakerNamesEnabled:
    case F::visualSpeakersEnabled:
    case F::liveTranscriptionEnabled:
    case F::selectedLocale:
    case F::enabledLanguages:
    case F::revision:
        return true;
    default:
        return false;
    }
}

bool shown(MeetingRecorder::Field field)
{
    using F = MeetingRecorder::Field;
    switch (field) {
    case F::phase:
    case F::isPaused:
    case F::micStalled:
    case F::remoteSilent:
    case F::speakersNeedAccessibility:
    case F::captureDescription:
    case F::currentSession:
    case F::livePreviews:
        return true;
    default:
        return false;
    }
}

bool shown(AfterCallWork::Field field)
{
    return field == AfterCallWork::Field::processingQueue || field == AfterCallWork::Field::lastProcessingError;
}

} // namespace

OrchestratorControls::OrchestratorControls(SessionOrchestrator& orchestrator, QObject* parent)
    : SessionControls(parent), m_orchestrator(orchestrator)
{
    const auto passOn = [this](auto field) {
        if (shown(field))
            emit changed();
    };
    connect(&orchestrator, &SessionOrchestrator::changed, this, passOn);
    connect(&orchestrator.recording(), &MeetingRecorder::changed, this, passOn);
    connect(&orchestrator.work(), &AfterCallWork::changed, this, passOn);
}

const RecordingPhase& OrchestratorControls::phase() const { return m_orchestrator.recording().phase(); }
bool OrchestratorControls::isPaused() const { return m_orchestrator.recording().isPaused(); }
bool OrchestratorControls::autoRecordEnabled() const { return m_orchestrator.autoRecordEnabled(); }
bool OrchestratorControls::micStalled() const { return m_orchestrator.recording().micStalled(); }
bool OrchestratorControls::remoteSilent() const { return m_orchestrator.recording().remoteSilent(); }
bool OrchestratorControls::speakersNeedAccessibility() const { return m_orchestrator.recording().speakersNeedAccessibility(); }
bool OrchestratorControls::speakerNamesEnabled() const { return m_orchestrator.speakerNamesEnabled(); }
bool OrchestratorControls::visualSpeakersEnabled() const { return m_orchestrator.visualSpeakersEnabled(); }
bool OrchestratorControls::liveTranscriptionEnabled() const { return m_orchestrator.liveTranscriptionEnabled(); }
std::optional<QString> OrchestratorControls::captureDescription() const { return m_orchestrator.recording().captureDescription(); }

std::vector<SessionControls::MeetingPtr> OrchestratorControls::processingQueue() const
{
    return m_orchestrator.work().processingQueue();
}

std::optional<QString> OrchestratorControls::lastProcessingError() const
{
    return m_orchestrator.work().lastProcessingError();
}

SessionControls::MeetingPtr OrchestratorControls::currentSession() const { return m_orchestrator.recording().currentSession(); }

LivePreviewState* OrchestratorControls::currentLivePreview() const
{
    const MeetingPtr& meeting = m_orchestrator.recording().currentSession();
    return meeting ? m_orchestrator.recording().livePreviews().value(meeting->id()).get() : nullptr;
}

TranscriptionLocale OrchestratorControls::selectedLocale() const { return m_orchestrator.selectedLocale(); }

std::vector<TranscriptionLocale> OrchestratorControls::enabledLanguages() const
{
    return m_orchestrator.enabledLanguages();
}

qint64 OrchestratorControls::revision() const { return m_orchestrator.revision(); }

SessionStore::Fetched<std::vector<SessionControls::MeetingPtr>> OrchestratorControls::recentSessions(int limit)
{
    return m_orchestrator.store().reads().recentSessions(limit);
}

SessionControls::MeetingPtr OrchestratorControls::meeting(const QUuid& id)
{
    auto found = m_orchestrator.store().reads().session(id);
    if (!found || !*found || (*found)->isDeleted() || !(*found)->context())
        return nullptr;
    return *found;
}

void OrchestratorControls::startRecording() { m_orchestrator.recording().startRecording(); }
void OrchestratorControls::stopRecording() { m_orchestrator.recording().stopRecording(); }
void OrchestratorControls::pause() { m_orchestrator.recording().pause(); }
void OrchestratorControls::resume() { m_orchestrator.recording().resume(); }
void OrchestratorControls::setPhase(const RecordingPhase& phase) { m_orchestrator.recording().setPhase(phase); }
void OrchestratorControls::setSelectedLocale(TranscriptionLocale locale) { m_orchestrator.setSelectedLocale(locale); }

void OrchestratorControls::setLastProcessingError(const std::optional<QString>& error)
{
    m_orchestrator.work().setLastProcessingError(error);
}

void OrchestratorControls::retranscribe(const MeetingPtr& meeting) { m_orchestrator.edits().retranscribe(meeting); }
