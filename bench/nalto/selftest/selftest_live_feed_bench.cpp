// The live self-test's feeder: a two-track meeting (16 kHz mono "mic.caf" and "remote.caf") played in
// 2048-frame buffers and 10 ms remote chunks into a live preview whose three languages do nothing, on
// the main loop at the pace of real time. Reported per run:
//   late_max_ms    the most a wait ended after its due time (goal ≤ 2)
//   late_p99_ms    the 99th percentile of that (goal ≤ 0.5)
//   late_max_at_s  when the latest wait ended, in seconds of the run
//   end_over_ms    how long after the audio's length the last wait ended (goal ≤ 10)
//   cpu_pct        the process's processor time over the run, in percent of one core (goal < 1)
// Meant for a Release build on an idle machine. NALTO_LIVE_FEED_BENCH_SECONDS (600) sets the meeting's
// length.

#include "nalto/files/sound_file.h"
#include "nalto/selftest/live_test.h"

#include "../../../tests/nalto/live/quiet_language.h"
#include "bench_env.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

bool writeTone(const QString& path, int seconds, double frequency)
{
    std::vector<float> samples(size_t(seconds) * 16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(2 * M_PI * frequency * double(i) / 16000));
    return SoundFile::writeCaf(path, 16000, 1, samples).ok();
}

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_LiveTestFeed(benchmark::State& state)
{
    int argc = 1;
    char name[] = "selftest_live_feed_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const int seconds = benchenv::number("NALTO_LIVE_FEED_BENCH_SECONDS", 600);
    QTemporaryDir meeting;
    const QString mic = meeting.filePath(QStringLiteral("mic.caf"));
    if (!meeting.isValid() || !writeTone(mic, seconds, 220) ||
        !writeTone(meeting.filePath(QStringLiteral("remote.caf")), seconds, 330)) {
        state.SkipWithError("the meeting could not be written");
        return;
    }

    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        std::vector<double> late;
        Clock::time_point lastWait;
        Clock::time_point worstAt;
        Clock::duration worst{};
        TapSelfTest::LiveTestEnvironment environment = TapSelfTest::LiveTestEnvironment::over(
            [](const Locale&, LiveTranscript*) { return std::make_shared<livetest::QuietLanguage>(); });
        environment.waited = [&](Clock::duration by) {
            lastWait = Clock::now();
            if (by > worst) {
                worst = by;
                worstAt = lastWait;
            }
            late.push_back(std::chrono::duration<double, std::milli>(by).count());
        };
        QEventLoop loop;
        bool done = false;
        const double cpuBefore = processorSeconds();
        const Clock::time_point started = Clock::now();
        const auto run = TapSelfTest::runLiveTest({mic, double(seconds), 2048, TranscriptionLocale::automatic},
                                                  environment, [&](const QStringList&) {
                                                      done = true;
                                                      loop.quit();
                                                  });
        if (!done)
            loop.exec();
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        const double cpu = processorSeconds() - cpuBefore;
        state.counters["late_max_ms"] = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
        state.counters["late_p99_ms"] = benchenv::percentile(late, 0.99);
        state.counters["end_over_ms"] =
            std::chrono::duration<double, std::milli>(lastWait - started).count() - seconds * 1000.0;
        state.counters["late_max_at_s"] = std::chrono::duration<double>(worstAt - started).count();
        state.counters["cpu_pct"] = 100 * cpu / wall;
        state.counters["waits"] = double(late.size());
    }
}

BENCHMARK(BM_LiveTestFeed)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
