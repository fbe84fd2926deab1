#include "base/parallel_runs.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace parallel {

void inRuns(qsizetype count, int threads, const std::function<void(int part, qsizetype first, qsizetype end)>& run)
{
    const int parts = int(std::clamp<qsizetype>(threads, 1, std::max<qsizetype>(count, 1)));
    const auto first = [&](int part) { return count * part / parts; };
    std::vector<std::jthread> workers;
    workers.reserve(std::size_t(parts - 1));
    for (int part = 1; part < parts; ++part)
        workers.emplace_back([&, part] { run(part, first(part), first(part + 1)); });
    run(0, 0, first(1));
}

} // namespace parallel
