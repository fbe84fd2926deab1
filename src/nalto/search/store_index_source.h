#pragma once
// The search index's reading of the meeting store: each reader is a context of its own over the
// store's container (never the main-thread context), made on the index's worker, and builds the
// search documents of done meetings from the stored records. A meeting that is gone or not done has
// no document; a context that cannot be made or a fetch that fails is an error (the store's own
// sentence), never an absent meeting, so the index keeps that meeting's rows.

#include "nalto/search/search_index.h"

class MeetingSession;
struct MergedSegment;

namespace objectstore {
class Container;
class Context;
}

class StoreIndexSource : public SearchIndexStore {
public:
    explicit StoreIndexSource(objectstore::Container& container) : m_container(container) {}

    std::unique_ptr<Reader> reader() override;
    brisko::Result<std::vector<StoredMeeting>, QString> storedMeetings() override;

    // The summary's plain lines: each section's paragraphs then its bullets (titles left out),
    // speaker tokens resolved with "@ME" kept, inline Markdown rendered to its characters.
    static QStringList summaryLines(const MeetingSession& session);
    // The on-screen notes' plain lines with their times; a warning line starts with "⚠ ".
    static std::vector<SearchDocument::Screen> screenLines(const MeetingSession& session);

    // Reading through a context of the caller's own (never the main thread's). The meeting when it
    // is done; none when it is gone or not done; the store's sentence when the fetch failed.
    static Read<std::shared_ptr<MeetingSession>> doneMeeting(objectstore::Context& context, const QUuid& id);
    // The meeting's stored turns (the meeting read through `context`), in transcript order (start,
    // then mic before remote, then end), without the names the user chose.
    static brisko::Result<std::vector<MergedSegment>, QString> storedTurns(
        objectstore::Context& context, const std::shared_ptr<MeetingSession>& meeting);

private:
    objectstore::Container& m_container;
};
