// Step measurement runs around every pipeline step and its sampler beside them, so each part must
// cost next to nothing. Goals: making a step with all seven numbers < 1 µs; starting and finishing a
// measurement < 100 µs; one sampler tick (footprint and memory pressure) < 20 µs.
// The queue works on the main thread: one performance report written into it < 1 ms; ingesting a
// crash payload of 100 frames < 5 ms; listing 1,000 pending reports < 200 ms (NALTO_BENCH_SMALL lists
// 50, for the smoke run). Meeting performance takes over the steps of a StepLog < 1 µs per step.
#include "brisko/diagnostics/diagnostics_queue.h"
#include "brisko/diagnostics/step_log.h"
#include "brisko/diagnostics/step_measurement.h"
#include "nalto/metrics/meeting_performance.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUuid>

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

namespace {

using brisko::diagnostics::DiagnosticsQueue;
using brisko::diagnostics::JSONValue;
using brisko::diagnostics::MetricReport;

// A crash payload with one stack of `depth` nested frames, as the capture layer writes them.
QByteArray crashPayload(int depth)
{
    QJsonObject frame;
    for (int i = depth - 1; i >= 0; --i) {
        QJsonObject caller{{"address", 94'000'000'000'000.0 + i * 64},
                           {"binaryName", "nalto"},
                           {"binaryUUID", "3f2a9c0d5e1b7a4c8d6e2f0a1b3c5d7e9f1a2b3c"},
                           {"offsetIntoBinaryTextSegment", 1'000'000.0 + i * 64}};
        if (!frame.isEmpty())
            caller.insert("subFrames", QJsonArray{frame});
        frame = caller;
    }
    const QJsonObject metadata{{"appVersion", "0.1.0"}, {"appBuildVersion", "release"},
                               {"osVersion", "Debian GNU/Linux 12 (bookworm); linux 6.1.0"},
                               {"platformArchitecture", "x86_64"}, {"bundleIdentifier", "app.nalto"},
                               {"signal", 11}, {"exceptionCode", 1}};
    const QJsonObject tree{{"callStackPerThread", true},
                           {"callStacks", QJsonArray{QJsonObject{{"threadAttributed", true},
                                                                 {"callStackRootFrames", QJsonArray{frame}}}}}};
    return JSONValue(QJsonObject{{"timeStampEnd", "2026-03-04 09:15:27"},
                                 {"crashDiagnostics", QJsonArray{QJsonObject{{"diagnosticMetaData", metadata},
                                                                             {"callStackTree", tree}}}}})
        .toJson();
}

MetricReport hangReport()
{
    return MetricReport{.kind = "hang", .date = "2026-03-04",
                        .steps = {brisko::diagnostics::MetricStep{.step = "main-thread", .seconds = 3.2}}};
}

} // namespace

static void SaveMetric(benchmark::State& state)
{
    QTemporaryDir root;
    const DiagnosticsQueue queue(root.path());
    const MetricReport report = hangReport();
    for (auto _ : state)
        if (!queue.saveMetric(report, "0.1.0", "release"))
            state.SkipWithError("the report could not be saved");
}
BENCHMARK(SaveMetric)->Unit(benchmark::kMicrosecond);

static void IngestCrashPayload(benchmark::State& state)
{
    QTemporaryDir root;
    const DiagnosticsQueue queue(root.path());
    const QByteArray payload = crashPayload(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QDir(queue.pendingFolder()).removeRecursively();
        if (!queue.saveIncoming(payload))
            state.SkipWithError("the payload could not be saved");
        state.ResumeTiming();
        queue.ingest("0.1.0", "release");
    }
}
BENCHMARK(IngestCrashPayload)->Arg(100)->ArgName("frames")->Unit(benchmark::kMicrosecond);

static void ListPending(benchmark::State& state)
{
    QTemporaryDir root;
    const DiagnosticsQueue queue(root.path());
    // Ingested from payloads, so that each pending file holds a scrubbed crash of 30 frames.
    const QByteArray payload = crashPayload(30);
    const int files = qEnvironmentVariableIsSet("NALTO_BENCH_SMALL") ? 50 : int(state.range(0));
    for (int i = 0; i < files; ++i)
        if (!queue.saveIncoming(payload))
            state.SkipWithError("the payload could not be saved");
    queue.ingest("0.1.0", "release");
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.pending());
}
BENCHMARK(ListPending)->Arg(1000)->ArgName("files")->Unit(benchmark::kMillisecond);

// The processing hands its steps to meeting performance through a StepLog: appending one on a
// worker and taking it over with record(log:for:) < 1 µs per step.
static void StepHandover(benchmark::State& state)
{
    MeetingPerformance performance({.measuring = [] { return true; },
                                    .hub = nullptr,
                                    .modelsFolder = QString(),
                                    .audioProcesses = {},
                                    .ownPid = 0});
    const QUuid meeting = QUuid::createUuid();
    const auto steps = state.range(0);
    const MetricStep step{.step = QStringLiteral("transcription"), .seconds = 12, .cpuSec = 30};
    for (auto _ : state) {
        brisko::diagnostics::StepLog log;
        for (int64_t i = 0; i < steps; ++i)
            log.append(step);
        performance.record(&log, meeting);
        performance.discard(meeting); // the collector's list starts empty again
    }
    state.SetItemsProcessed(state.iterations() * steps);
    state.counters["perStep"] = benchmark::Counter(double(state.iterations() * steps),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(StepHandover)->Arg(8)->Arg(64)->ArgName("steps");
