// Pausing and resuming a recording. Capture never stops: while paused the tee hands every consumer
// (the track files, the live preview) silence of the same length, so the timeline stays whole, and the
// meeting keeps the moments of each pause and resume. A moment whose save failed is kept here and goes
// with the next save of the recording's pauses: the next pause or resume, or the stop's.
#include "nalto/sessions/orchestrator/meeting_recorder.h"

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

void MeetingRecorder::pause()
{
    if (!m_phase.isRecording() || m_isPaused || !m_recorder || !m_currentSession)
        return;
    m_recorder->tee().setPaused(true);
    assign(m_isPaused, true, Field::isPaused);
    keepPause(m_currentSession, secondsSinceStart(m_currentSession));
    qCInfo(Log::session(), "Session %s paused", qUtf8Printable(brisko::uuidText(m_currentSession->id())));
}

void MeetingRecorder::resume()
{
    if (!m_phase.isRecording() || !m_isPaused || !m_recorder || !m_currentSession)
        return;
    m_recorder->tee().setPaused(false);
    assign(m_isPaused, false, Field::isPaused);
    keepPause(m_currentSession, secondsSinceStart(m_currentSession));
    qCInfo(Log::session(), "Session %s resumed", qUtf8Printable(brisko::uuidText(m_currentSession->id())));
}

void MeetingRecorder::keepPause(const MeetingPtr& meeting, double offset)
{
    m_unsavedPauses.append(offset);
    // A failed save rolls the meeting back to what is stored, so every moment not kept yet goes again.
    const auto saved = m_store.recordPauses(m_unsavedPauses, meeting);
    logIfFailed(saved, "pause", meeting->id());
    if (saved)
        m_unsavedPauses.clear();
}
