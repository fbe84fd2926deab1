// Transcript rows format every turn's offset; this keeps formatting cheap.
#include "nalto/model/time_format.h"

#include <benchmark/benchmark.h>

static void FormatClock(benchmark::State& state)
{
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatClock(t));
        t += 37.3;
    }
}
BENCHMARK(FormatClock);
