// The search index's first build over a whole library, as after an update that rebuilds the index:
// every meeting read from a real store file (its record, summary, on-screen notes and turns) and
// written to an empty index, in the batches the app runs on its index queue. The library is made
// once through the store's own API: NALTO_BENCH_MEETINGS done meetings (10,000 by default) of 20
// turns with a summary each. Reported: the build's seconds and meetings per second.
#include "bench_env.h"
#include "meeting_library.h"
#include "nalto/search/search_index.h"
#include "nalto/search/store_index_source.h"
#include "base/serial_queue.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <future>

using mcptest::MeetingLibrary;

namespace {

void FirstBuild(benchmark::State& state)
{
    const int count = benchenv::number("NALTO_BENCH_MEETINGS", 10000);
    const QTemporaryDir temporary;
    const QString folder = temporary.path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto library = MeetingLibrary::open(folder + QStringLiteral("/default.store"), now);
    library->addGenerated(count, now, 20);
    StoreIndexSource source(library->container());
    double seconds = 0;
    std::size_t indexed = 0;
    for (auto _ : state) {
        SerialQueue queue(QStringLiteral("app.nalto.search-index"));
        SearchIndex index(source, folder + QStringLiteral("/SearchIndex/index.sqlite"));
        std::promise<void> built;
        const auto start = std::chrono::steady_clock::now();
        queue.post([&] {
            index.build(QStringLiteral("Ana"), {}, QDateTime::currentDateTimeUtc(), false, queue,
                        [&](SearchIndex::BuildResult) { built.set_value(); });
        });
        built.get_future().wait();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        queue.sync([&] { indexed = std::size_t(index.indexed().size()); });
    }
    if (indexed != std::size_t(count))
        state.SkipWithError("the build left meetings out of the index");
    state.counters["meetings"] = count;
    state.counters["build_s"] = seconds;
    state.counters["meetings_per_s"] = double(count) / seconds;
}
BENCHMARK(FirstBuild)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
