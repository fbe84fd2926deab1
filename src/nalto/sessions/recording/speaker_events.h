#pragma once
// What a recording does with its speaker reader's reports: each report is handed to the main thread,
// and only there checked against the recording now under way. Speaking changes go to the live
// speaker labels and are stored as the meeting's speaker events, except while the recording is
// paused; rosters go to the live labels at any time, are merged into the meeting's participants
// (saved only when that list grows) and become the live dictionary's participants. A save that fails
// is logged. The store takes back what a failed save held: speaking changes that were not kept are
// tried again, in order, with the next change of the same meeting; a roster needs no retry, as the
// next one carries the names again.

#include "nalto/speakers/speaker_activity_source.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

class LivePreviewState;
class MeetingSession;
class SessionStore;

class SpeakerEvents : public QObject {
    Q_OBJECT

public:
    // What the handlers read of the recording side, on the main thread.
    struct Recording {
        std::function<std::shared_ptr<MeetingSession>()> current; // the meeting being recorded, or none
        std::function<bool()> paused;
        std::function<LivePreviewState*(const QUuid&)> liveState; // a meeting's live state, or none
    };

    SpeakerEvents(SessionStore& store, Recording recording, QObject* parent = nullptr);

    // The reader's callbacks for one meeting. Safe on any thread: each call only posts its values to
    // the main thread and returns; once this object is gone the posted work does nothing.
    SpeakerActivitySource::ActivityCallback activityCallback(const QUuid& meeting);
    SpeakerActivitySource::RosterCallback rosterCallback(const QUuid& meeting);

    // The work itself, on the main thread.
    void handleActivity(const SpeakerActivity& activity, const QUuid& meeting);
    void handleRoster(const QSet<QString>& names, const QUuid& meeting);

private:
    std::shared_ptr<MeetingSession> recording(const QUuid& meeting) const;

    SessionStore& m_store;
    Recording m_recording;
    // Speaking changes a failed save took back, oldest first, with the meeting they belong to.
    QUuid m_unsavedMeeting;
    std::vector<SpeakerActivity> m_unsaved;
};
