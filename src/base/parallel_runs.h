#pragma once
// Work over many independent items shared out over a few threads: the items [0, count) cut into
// contiguous runs of about equal size, one a thread, the first run on the calling thread and the
// others on threads started for the call. Returns once every run has ended.

#include <QtGlobal>

#include <functional>

namespace parallel {

// Runs `run(part, first, end)` for each of `threads` runs (at least one, at most one an item);
// `part` counts the runs from 0 in item order.
void inRuns(qsizetype count, int threads, const std::function<void(int part, qsizetype first, qsizetype end)>& run);

} // namespace parallel
