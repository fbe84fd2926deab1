// Step measurement runs around every pipeline step and its sampler beside them, so each part must
// cost next to nothing. Goals: making a step with all seven numbers < 1 µs; starting and finishing a
// measurement < 100 µs; one sampler tick (footprint and memory pressure) < 20 µs.
#include "brisko/diagnostics/step_measurement.h"

#include <benchmark/benchmark.h>

using brisko::diagnostics::MetricStep;
using brisko::diagnostics::StepMeasurement;

static void MakeStep(benchmark::State& state)
{
    double x = 1.2345;
    for (auto _ : state) {
        MetricStep step = MetricStep::make({.step = QStringLiteral("summary"),
                                            .seconds = x * 95.3,
                                            .ratio = x * 0.0731,
                                            .cpuSec = x * 712.4,
                                            .peakMemMB = x * 4133.7,
                                            .readMB = x * 2204.9,
                                            .writeMB = x * 0.0437,
                                            .tokensPerSec = x * 31.57});
        benchmark::DoNotOptimize(step);
        x = x < 1000 ? x * 1.37 : 1.2345;
    }
}
BENCHMARK(MakeStep);

static void StartAndFinish(benchmark::State& state)
{
    const bool watchPressure = state.range(0) != 0;
    for (auto _ : state) {
        StepMeasurement measurement(watchPressure);
        benchmark::DoNotOptimize(measurement.finish(QStringLiteral("build")));
    }
}
BENCHMARK(StartAndFinish)->Arg(0)->Arg(1)->ArgName("watchPressure");

static void SamplerTick(benchmark::State& state)
{
    StepMeasurement measurement(state.range(0) != 0);
    for (auto _ : state)
        measurement.sampleNow();
}
BENCHMARK(SamplerTick)->Arg(0)->Arg(1)->ArgName("watchPressure");
