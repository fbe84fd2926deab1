// The main thread's responsiveness while recordings start and stop: a probe thread posts a job to the
// main thread every 2 ms and notes how long each waited to run. Goal: the longest wait over 20 cycles
// of start → 10 s of recording → stop is never over 16 ms. Runs on a private PipeWire with a virtual
// microphone fed a tone; the capture is system-wide.
// NALTO_ORCHESTRATOR_BENCH_CYCLES and NALTO_ORCHESTRATOR_BENCH_SECONDS set the cycles and their length.
#include "bench_env.h"
#include "main_thread_probe.h"
#include "nalto/files/data_directory.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_schema.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include "capture_fixture.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using orchestratorbench::Probe;
using orchestratorbench::runUntil;

void StartRecordStopCycles(benchmark::State& state)
{
    const auto& pw = testsupport::pipewire();
    if (!pw.ready) {
        state.SkipWithError(qPrintable(pw.message));
        return;
    }
    const int cycles = benchenv::number("NALTO_ORCHESTRATOR_BENCH_CYCLES", 20);
    const int seconds = benchenv::number("NALTO_ORCHESTRATOR_BENCH_SECONDS", 10);
    const QString dir = testsupport::freshDir("bench");
    auto mic = capturetest::virtualMic(QStringLiteral("bench-mic"));
    if (!mic) {
        state.SkipWithError("no virtual microphone");
        return;
    }
    auto micFeed = capturetest::play(QStringLiteral("bench-mic-in"),
                                     capturetest::toneFile(440, cycles * (seconds + 5) + 10));

    auto container = objectstore::Container::open(QDir(dir).filePath("default.store"), makeMeetingSchema(), {});
    if (!container.ok()) {
        state.SkipWithError("the store did not open");
        return;
    }
    SessionStore store((*container)->mainContext());
    platform::UserDefaults defaults(QDir(dir).filePath("settings.conf"));
    SessionOrchestrator::Services services;
    services.store = &store;
    services.defaults = &defaults;
    SessionOrchestrator coordinator(std::move(services));
    RecordingEnvironment env;
    env.recorder.mic.source = QStringLiteral("bench-mic");
    env.captureTarget = [] { return CaptureTarget::systemWide({}); };
    coordinator.setRecordingEnvironment(std::move(env));

    for (auto _ : state) {
        Probe probe;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            coordinator.startRecording();
            if (!runUntil([&] { return coordinator.phase().isRecording() || coordinator.phase().isFailed(); }, 30000)
                || !coordinator.phase().isRecording()) {
                state.SkipWithError(qPrintable(coordinator.phase().message()));
                return;
            }
            QElapsedTimer recording;
            recording.start();
            runUntil([&] { return recording.elapsed() >= seconds * 1000; }, seconds * 1000 + 1000);
            coordinator.stopRecording();
            if (!runUntil([&] { return !coordinator.phase().isRecording(); }, 30000)) {
                state.SkipWithError("the stop did not end");
                return;
            }
        }
        state.counters["longest_main_thread_wait_ms"] = probe.longestMs();
        state.counters["cycles"] = cycles;
    }
}
BENCHMARK(StartRecordStopCycles)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    testsupport::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return 0;
}
