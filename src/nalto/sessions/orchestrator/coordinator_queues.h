#pragma once
// The question every part of the coordinator asks of its work queues: whether one holds a meeting.

#include "nalto/store/meeting_session.h"

#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

namespace CoordinatorQueues {

// Whether an entry of the queue is the meeting `id`.
inline bool contains(const std::vector<std::shared_ptr<MeetingSession>>& queue, const QUuid& id)
{
    return std::ranges::any_of(queue, [&id](const std::shared_ptr<MeetingSession>& m) { return m->id() == id; });
}

} // namespace CoordinatorQueues
