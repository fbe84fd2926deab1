// Pausing and resuming a recording. Capture never stops: while paused the tee hands every consumer
// (the track files, the live preview) silence of the same length, so the timeline stays whole, and the
// meeting keeps the moments of each pause and resume.
#include "nalto/sessions/orchestrator/session_orchestrator.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/capture/audio_recorder.h"

namespace {

// Wall-clock seconds from the meeting's start to now.
double secondsSinceStart(const SessionStore::MeetingPtr& meeting)
{
    return meeting->startedAt().msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
}

} // namespace

void SessionOrchestrator::pause()
{
    if (!m_phase.isRecording() || m_isPaused || !m_recorder || !m_currentSession)
        return;
    m_recorder->tee().setPaused(true);
    assign(m_isPaused, true, Field::isPaused);
    // A failed save keeps the offset on the meeting; the next save stores it.
    logIfFailed(m_store.recordPause(secondsSinceStart(m_currentSession), m_currentSession), "pause",
                m_currentSession->id());
    qCInfo(Log::session(), "Session %s paused", qUtf8Printable(brisko::uuidText(m_currentSession->id())));
}

void SessionOrchestrator::resume()
{
    if (!m_phase.isRecording() || !m_isPaused || !m_recorder || !m_currentSession)
        return;
    m_recorder->tee().setPaused(false);
    assign(m_isPaused, false, Field::isPaused);
    logIfFailed(m_store.recordPause(secondsSinceStart(m_currentSession), m_currentSession), "pause",
                m_currentSession->id());
    qCInfo(Log::session(), "Session %s resumed", qUtf8Printable(brisko::uuidText(m_currentSession->id())));
}
