#include "nalto/sessions/recording/speaker_events.h"

#include "nalto/live/live_preview.h"
#include "nalto/store/session_store.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Runs `work` on the main thread's event loop; the receiver is the application, which outlives every
// reader, so posting from a reader's thread never meets a deleted receiver.
template <typename Work>
void onMainThread(Work work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

SpeakerEvents::SpeakerEvents(SessionStore& store, Recording recording, QObject* parent)
    : QObject(parent), m_store(store), m_recording(std::move(recording))
{
}

SpeakerActivitySource::ActivityCallback SpeakerEvents::activityCallback(const QUuid& meeting)
{
    QPointer<SpeakerEvents> self(this);
    return [self, meeting](const SpeakerActivity& activity) {
        onMainThread([self, meeting, activity] {
            if (self)
                self->handleActivity(activity, meeting);
        });
    };
}

SpeakerActivitySource::RosterCallback SpeakerEvents::rosterCallback(const QUuid& meeting)
{
    QPointer<SpeakerEvents> self(this);
    return [self, meeting](const QSet<QString>& names) {
        onMainThread([self, meeting, names] {
            if (self)
                self->handleRoster(names, meeting);
        });
    };
}

std::shared_ptr<MeetingSession> SpeakerEvents::recording(const QUuid& meeting) const
{
    std::shared_ptr<MeetingSession> current = m_recording.current();
    return current && current->id() == meeting ? current : nullptr;
}

void SpeakerEvents::handleActivity(const SpeakerActivity& activity, const QUuid& meeting)
{
    const std::shared_ptr<MeetingSession> current = recording(meeting);
    if (!current || m_recording.paused())
        return;
    if (LivePreviewState* live = m_recording.liveState(meeting))
        live->speakers().record(activity.name, activity.speaking, activity.at);
    if (m_unsavedMeeting != meeting)
        m_unsaved.clear();
    m_unsavedMeeting = meeting;
    m_unsaved.push_back(activity);
    // Oldest first; a failed save stops the round, and what is left waits for the next change.
    std::size_t saved = 0;
    for (; saved < m_unsaved.size(); ++saved) {
        const SpeakerActivity& change = m_unsaved[saved];
        const SessionStore::Status status = m_store.addSpeakerEvent(change.name, change.speaking, change.at, current);
        if (!status) {
            logIfFailed(status, "speaking change", meeting);
            break;
        }
    }
    m_unsaved.erase(m_unsaved.begin(), m_unsaved.begin() + std::ptrdiff_t(saved));
}

void SpeakerEvents::handleRoster(const QSet<QString>& names, const QUuid& meeting)
{
    const std::shared_ptr<MeetingSession> current = recording(meeting);
    if (!current)
        return;
    LivePreviewState* live = m_recording.liveState(meeting);
    if (live)
        live->speakers().roster(QStringList(names.begin(), names.end()));
    logIfFailed(m_store.addParticipants(names, current), "participants", current->id());
    if (live && live->transcript())
        live->transcript()->dictionary().participants = current->participantNames();
}
