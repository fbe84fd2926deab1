#pragma once
// Two questions every part of the coordinator asks: whether a record is still in the store, and
// whether one of its work queues holds a meeting.

#include "nalto/store/meeting_session.h"
#include "platform/objectstore/record.h"

#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

namespace MeetingQueries {

// A record that the store still holds: not deleted, and still in its context.
inline bool isLive(const objectstore::Record& record)
{
    return !record.isDeleted() && record.context() != nullptr;
}

// Whether an entry of the queue is the meeting `id`.
inline bool contains(const std::vector<std::shared_ptr<MeetingSession>>& queue, const QUuid& id)
{
    return std::ranges::any_of(queue, [&id](const std::shared_ptr<MeetingSession>& m) { return m->id() == id; });
}

} // namespace MeetingQueries
