#include "nalto/sessions/orchestrator/retry_offer.h"

#include "nalto/files/data_directory.h"
#include "nalto/files/session_audio.h"
#include "nalto/store/meeting_session.h"

RetryOffer retryOffer(const MeetingSession& meeting, const QString& root)
{
    if (!meeting.hasAudio())
        return {false, QStringLiteral("Its audio was deleted 12 hours after the call")};
    if (!SessionAudio::hasTracks(meeting.id(), root))
        return {false, QStringLiteral("Its audio is no longer on this computer, so there is nothing to transcribe again.")};
    return {true, QStringLiteral("Transcribe the call again")};
}

RetryOffer retryOffer(const MeetingSession& meeting)
{
    return retryOffer(meeting, DataDirectory::root());
}
