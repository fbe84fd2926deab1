#pragma once
// The threads the coordinator keeps for work nobody waits on (sealing, voice samples, retention's
// file removals): two at most, each lowering its own priority before the work runs.

#include "platform/posix/thread_priority.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace BackgroundWork {

inline QThreadPool& pool()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// Runs `work` on one of those threads; its result comes back through the future.
template <typename Work>
auto run(Work work)
{
    return QtConcurrent::run(&pool(), [work = std::move(work)]() mutable {
        platform::posix::lowerCallingThreadPriority();
        return work();
    });
}

} // namespace BackgroundWork
