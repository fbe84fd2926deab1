// Two-track capture at 48 kHz into track files: the CPU time it costs per second of recording
// (goal: under 3% of one core) and the ring overflows of the track writer (goal: none). Runs on a
// private PipeWire with a virtual microphone and a virtual speaker, each fed a tone.
// NALTO_CAPTURE_BENCH_SECONDS sets the length of the recording (60 by default).
#include "nalto/capture/audio_recorder.h"

#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Child {
    QProcess process;
    Child(const QString& program, const QStringList& arguments)
    {
        process.setProgram(program);
        process.setArguments(arguments);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        process.waitForStarted(5000);
    }
    ~Child()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
};

double benchSeconds()
{
    bool ok = false;
    const double s = qEnvironmentVariable("NALTO_CAPTURE_BENCH_SECONDS").toDouble(&ok);
    return ok && s > 0 ? s : 60.0;
}

void TwoTrackCaptureAt48kHz(benchmark::State& state)
{
    const auto& pw = testsupport::pipewire();
    if (!pw.ready) {
        state.SkipWithError(qPrintable(pw.message));
        return;
    }
    const double seconds = benchSeconds();
    const QString dir = testsupport::freshDir("bench");
    const QString tone = QDir(dir).filePath("tone.wav");
    testsupport::runCommand("sox", {"-n", "-r", "48000", "-c", "2", tone, "synth", QString::number(seconds + 5),
                                    "sine", "440", "vol", "0.5"},
                            nullptr, 60000);
    testsupport::runCommand("pw-cli", {"create-node", "adapter",
                                       "{ factory.name=support.null-audio-sink node.name=bench-speaker "
                                       "media.class=Audio/Sink object.linger=1 audio.position=[FL FR] }"});
    Child loopback(QStandardPaths::findExecutable("pw-loopback"),
                   {"-m", "[MONO]", "--capture-props", "media.class=Audio/Sink node.name=bench-mic-in audio.position=[MONO]",
                    "--playback-props", "media.class=Audio/Source node.name=bench-mic audio.position=[MONO]"});
    QThread::msleep(1000);
    Child micFeed(QStandardPaths::findExecutable("pw-cat"), {"--playback", "--target", "bench-mic-in", tone});
    Child speakerFeed(QStandardPaths::findExecutable("pw-cat"), {"--playback", "--target", "bench-speaker", tone});

    for (auto _ : state) {
        HostClock clock;
        AudioRecorder::Options options;
        options.mic.source = QStringLiteral("bench-mic");
        AudioRecorder recorder(QDir(dir).filePath("mic.caf"), QDir(dir).filePath("remote.caf"), clock, options);
        const double cpu0 = processCpuSeconds();
        // The system-wide tap takes both players: the speaker's and the microphone's feed.
        if (!recorder.start(CaptureTarget::systemWide({})).ok()) {
            state.SkipWithError("capture did not start");
            return;
        }
        QThread::msleep(static_cast<unsigned long>(seconds * 1000));
        const auto stopped = recorder.stop();
        const double cpu = processCpuSeconds() - cpu0;
        state.SetIterationTime(seconds);
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / seconds;
        state.counters["overflows"] = double(recorder.writer().overflows());
        if (stopped.writeFailure)
            state.SkipWithError(qPrintable(stopped.writeFailure->description()));
    }
}
BENCHMARK(TwoTrackCaptureAt48kHz)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
