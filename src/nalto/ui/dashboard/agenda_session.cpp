#include "nalto/ui/dashboard/agenda_session.h"

#include "nalto/sessions/orchestrator/retry_offer.h"
#include "nalto/store/meeting_session.h"
#include "nalto/summaries/summary_text.h"

namespace nalto::ui {

using SummaryText::attributed;
using SummaryText::naming;

AgendaSession agendaSession(const MeetingSession& meeting, const std::optional<QString>& userName)
{
    AgendaSession copy;
    copy.id = meeting.id();
    copy.startedAt = meeting.startedAt();
    copy.endedAt = meeting.endedAt();
    copy.state = meeting.state();
    copy.calendarEventID = meeting.calendarEventID();
    copy.calendarEventTitle = meeting.calendarEventTitle();
    copy.calendarEventStart = meeting.calendarEventStart();
    copy.attendees = meeting.attendeeNames();
    copy.calendarEventExternalID = meeting.calendarEventExternalID();
    copy.title = meeting.title();
    copy.hasAudio = meeting.hasAudio();
    if (meeting.state() == SessionState::failed) {
        copy.errorMessage = meeting.errorMessage();
        // Only a failed meeting offers Retry: the look into its folder is for it alone.
        const RetryOffer retry = retryOffer(meeting);
        copy.hasAudio = retry.available;
        copy.retryHelp = retry.help;
    }

    if (!userName || meeting.isDeleted() || !meeting.context())
        return copy;
    const std::optional<QString> summary = meeting.summaryMarkdown();
    if (!summary)
        return copy;
    const QStringList tasks = TodayAgenda::myActionItems(*summary);
    if (tasks.isEmpty())
        return copy;
    const QString someone = unknownSpeakerWord(meeting.effectiveLocale().value_or(meeting.locale()));
    const SpeakerTokenMap tokens = meeting.summaryTokens();
    const QMap<QString, QString> names = meeting.speakerNames();
    // Each task is named on its own, so a name collapses only within the sentence that repeats it.
    for (const QString& task : tasks)
        copy.actions << attributed(naming(task, tokens, names, *userName, someone)).text;
    return copy;
}

} // namespace nalto::ui
