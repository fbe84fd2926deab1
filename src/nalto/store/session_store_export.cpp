// The Markdown export header of a stored meeting, as the meeting page copies and saves it.

#include "nalto/store/session_store.h"

#include "nalto/store/meeting_attachment.h"
#include "nalto/store/meeting_session.h"

MarkdownExporter::Metadata SessionStore::markdownMetadata(const MeetingSession& meeting)
{
    MarkdownExporter::Metadata m;
    m.title = meeting.title();
    m.platform = meeting.platform();
    m.startedAt = meeting.startedAt();
    m.endedAt = meeting.endedAt();
    m.locale = meeting.locale();
    m.resolvedLocale = meeting.effectiveLocale();
    m.attendees = meeting.attendeeNames();
    // The meeting page names files only; references are for readers that ask for a file.
    for (const auto& attachment : meeting.attachmentsSorted())
        m.attachments.append({attachment->fileName(), attachment->offset(), std::nullopt});
    return m;
}
