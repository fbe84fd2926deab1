// The Markdown export header of a stored meeting, as the meeting page copies and saves it.

#include "nalto/store/session_store.h"

#include "nalto/store/meeting_snapshot.h"

MarkdownExporter::Metadata SessionStore::markdownMetadata(const MeetingSession& meeting)
{
    // The meeting page names files only; references are for readers that ask for a file.
    return MeetingSnapshot::details(meeting).markdownMetadata(MeetingSnapshot::FileReferences::none);
}
