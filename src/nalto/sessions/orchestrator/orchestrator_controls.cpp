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
    case F::phase:
    case F::isPaused:
    case F::autoRecordEnabled:
    case F::micStalled:
    case F::remoteSilent:
    case F::speakersNeedAccessibility:
    case F::speakerNamesEnabled:
    case F::visualSpeakersEnabled:
    case F::liveTranscriptionEnabled:
    case F::captureDescription:
    case F::currentSession:
    case F::livePreviews:
    case F::selectedLocale:
    case F::enabledLanguages:
    case F::revision:
        return true;
    default:
        return false;
    }
}

} // namespace

OrchestratorControls::OrchestratorControls(SessionOrchestrator& orchestrator, QObject* parent)
    : SessionControls(parent), m_orchestrator(orchestrator)
{
    connect(&orchestrator, &SessionOrchestrator::changed, this, [this](SessionOrchestrator::Field field) {
        if (shown(field))
            emit changed();
    });
    connect(&orchestrator.work(), &AfterCallWork::changed, this, [this](AfterCallWork::Field field) {
        if (field == AfterCallWork::Field::processingQueue || field == AfterCallWork::Field::lastProcessingError)
            emit changed();
    });
}

const RecordingPhase& OrchestratorControls::phase() const { return m_orchestrator.phase(); }
bool OrchestratorControls::isPaused() const { return m_orchestrator.isPaused(); }
bool OrchestratorControls::autoRecordEnabled() const { return m_orchestrator.autoRecordEnabled(); }
bool OrchestratorControls::micStalled() const { return m_orchestrator.micStalled(); }
bool OrchestratorControls::remoteSilent() const { return m_orchestrator.remoteSilent(); }
bool OrchestratorControls::speakersNeedAccessibility() const { return m_orchestrator.speakersNeedAccessibility(); }
bool OrchestratorControls::speakerNamesEnabled() const { return m_orchestrator.speakerNamesEnabled(); }
bool OrchestratorControls::visualSpeakersEnabled() const { return m_orchestrator.visualSpeakersEnabled(); }
bool OrchestratorControls::liveTranscriptionEnabled() const { return m_orchestrator.liveTranscriptionEnabled(); }
std::optional<QString> OrchestratorControls::captureDescription() const { return m_orchestrator.captureDescription(); }

std::vector<SessionControls::MeetingPtr> OrchestratorControls::processingQueue() const
{
    return m_orchestrator.work().processingQueue();
}

std::optional<QString> OrchestratorControls::lastProcessingError() const
{
    return m_orchestrator.work().lastProcessingError();
}

SessionControls::MeetingPtr OrchestratorControls::currentSession() const { return m_orchestrator.currentSession(); }

LivePreviewState* OrchestratorControls::currentLivePreview() const
{
    const MeetingPtr& meeting = m_orchestrator.currentSession();
    return meeting ? m_orchestrator.livePreviews().value(meeting->id()).get() : nullptr;
}

TranscriptionLocale OrchestratorControls::selectedLocale() const { return m_orchestrator.selectedLocale(); }

std::vector<TranscriptionLocale> OrchestratorControls::enabledLanguages() const
{
    return m_orchestrator.enabledLanguages();
}

qint64 OrchestratorControls::revision() const { return m_orchestrator.revision(); }

SessionStore::Fetched<std::vector<SessionControls::MeetingPtr>> OrchestratorControls::recentSessions(int limit)
{
    return m_orchestrator.store().recentSessions(limit);
}

SessionControls::MeetingPtr OrchestratorControls::meeting(const QUuid& id)
{
    auto found = m_orchestrator.store().session(id);
    if (!found || !*found || (*found)->isDeleted() || !(*found)->context())
        return nullptr;
    return *found;
}

void OrchestratorControls::startRecording() { m_orchestrator.startRecording(); }
void OrchestratorControls::stopRecording() { m_orchestrator.stopRecording(); }
void OrchestratorControls::pause() { m_orchestrator.pause(); }
void OrchestratorControls::resume() { m_orchestrator.resume(); }
void OrchestratorControls::setPhase(const RecordingPhase& phase) { m_orchestrator.setPhase(phase); }
void OrchestratorControls::setSelectedLocale(TranscriptionLocale locale) { m_orchestrator.setSelectedLocale(locale); }

void OrchestratorControls::setLastProcessingError(const std::optional<QString>& error)
{
    m_orchestrator.work().setLastProcessingError(error);
}

void OrchestratorControls::retranscribe(const MeetingPtr& meeting) { m_orchestrator.edits().retranscribe(meeting); }
