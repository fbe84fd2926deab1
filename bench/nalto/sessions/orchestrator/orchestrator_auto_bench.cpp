// Automatic recording on a private PipeWire.
//
// AutoStartLatency: from the poll's decision to start to the first frame of each track reaching the
// recording's consumers (the tee hands every buffer to the track file writer and then to the live
// preview, whose stand-in language notes the time), beside a bare PipeWire capture stream's time to
// its first buffer, measured in the same run. A stand-in meeting app ("zoom", a copy of pw-cat) takes
// the virtual microphone before each run and lets it go after. Goal: p50 ≤ 150 ms, p99 ≤ 300 ms, and
// at most 100 ms over the bare stream.
//
// TicksWithManyAudioProcesses: the longest wait of a job posted to the main thread every 2 ms while
// the tick runs every 200 ms with 30 audio processes on the server and a recording under way. Goal:
// under 16 ms. The same probe over as long a time of the recording without ticks is reported beside it.
//
// NALTO_ORCHESTRATOR_AUTO_RUNS sets the runs of the first, NALTO_ORCHESTRATOR_TICK_SECONDS the length of
// the second.
#include "bench_env.h"
#include "main_thread_probe.h"
#include "nalto/capture/audio_process.h"
#include "nalto/live/live_preview.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_schema.h"
#include "platform/audio/capture_stream.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include "capture_fixture.h"
#include "services.h"
#include "test_env.h"
#include "../../../../tests/nalto/live/quiet_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

using orchestratorbench::Probe;
using orchestratorbench::runUntil;
using Clock = std::chrono::steady_clock;

// Microseconds on the steady clock, as an atomic can hold them.
qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The first frame of each track, as the recording's consumers see it.
struct FirstFrames {
    std::atomic<qint64> mic{0};
    std::atomic<qint64> remote{0};
    void reset()
    {
        mic = 0;
        remote = 0;
    }
};

// A live language that only notes when each track's first buffer came.
class StampingLanguage : public livetest::QuietLanguage {
public:
    explicit StampingLanguage(std::shared_ptr<FirstFrames> frames) : m_frames(std::move(frames)) {}
    void consume(const platform::audio::AudioBuffer& buffer, AudioTrack track) override
    {
        if (buffer.frameLength() == 0)
            return;
        std::atomic<qint64>& first = track == AudioTrack::Mic ? m_frames->mic : m_frames->remote;
        qint64 none = 0;
        first.compare_exchange_strong(none, nowUs());
    }

private:
    std::shared_ptr<FirstFrames> m_frames;
};

bool holdsMic(const QString& identity)
{
    auto all = AudioProcess::all();
    return all && std::ranges::any_of(all.value(), [&](const AudioProcess& p) {
               return p.identity == identity && p.isRunningInput;
           });
}

// A bare capture stream of the microphone: milliseconds from asking for it to its first buffer.
std::optional<double> bareStreamFirstBuffer(const QString& source)
{
    using namespace platform::audio;
    const qint64 asked = nowUs();
    auto connection = PipeWireConnection::connect(QStringLiteral("bench.bare"));
    if (!connection)
        return std::nullopt;
    std::atomic<qint64> first{0};
    CaptureStreamOptions options;
    options.name = QStringLiteral("bench-bare");
    options.target = source;
    CaptureStream::Handlers handlers;
    handlers.buffer = [&first](const AudioBuffer&, std::optional<double>) {
        qint64 none = 0;
        first.compare_exchange_strong(none, nowUs());
    };
    CaptureStream stream(**connection, options, handlers);
    if (!stream.start())
        return std::nullopt;
    const bool came = runUntil([&] { return first.load() != 0; }, 5000);
    stream.stop();
    if (!came)
        return std::nullopt;
    return double(first.load() - asked) / 1000.0;
}

struct Bench {
    std::unique_ptr<capturetest::Child> mic;
    std::unique_ptr<capturetest::Child> micFeed;
    std::unique_ptr<capturetest::Child> zoomPlays;
    std::unique_ptr<objectstore::Container> container;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<SessionOrchestrator> coordinator;
    std::shared_ptr<FirstFrames> frames = std::make_shared<FirstFrames>();

    // A private server with a virtual microphone fed a tone and a stand-in meeting app playing one.
    std::optional<QString> setUp(const QString& name, int seconds)
    {
        const QString dir = testsupport::freshDir("bench");
        mic = capturetest::virtualMic(name + QStringLiteral("-mic"));
        if (!mic || !capturetest::virtualSpeaker(name + QStringLiteral("-speaker")))
            return QStringLiteral("no virtual devices");
        micFeed = capturetest::play(name + QStringLiteral("-mic-in"), capturetest::toneFile(440, seconds));
        zoomPlays = capturetest::play(name + QStringLiteral("-speaker"), capturetest::toneFile(660, seconds),
                                      QStringLiteral("zoom"));
        auto opened = objectstore::Container::open(QDir(dir).filePath("default.store"), makeMeetingSchema(), {});
        if (!opened.ok())
            return QStringLiteral("the store did not open");
        container = std::move(*opened);
        store = std::make_unique<SessionStore>(container->mainContext());
        defaults = std::make_unique<platform::UserDefaults>(QDir(dir).filePath("settings.conf"));
        defaults->set(QStringLiteral("liveTranscription"), true);
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
        RecordingEnvironment env;
        env.recorder.mic.source = name + QStringLiteral("-mic");
        env.speakers.makeReader = [](const SpeakerReaderChoice&) { return std::unique_ptr<SpeakerActivitySource>(); };
        env.preview.region = QStringLiteral("US");
        env.preview.makeLanguage = [frames = frames](const Locale&, LiveTranscript*) {
            return std::make_shared<StampingLanguage>(frames);
        };
        coordinator->setRecordingEnvironment(std::move(env));
        return std::nullopt;
    }

    bool tick()
    {
        coordinator->tick();
        return runUntil([&] { return !coordinator->recording().tickRunning(); }, 10000);
    }
};

void AutoStartLatency(benchmark::State& state)
{
    const auto& pw = testsupport::pipewire();
    if (!pw.ready) {
        state.SkipWithError(qPrintable(pw.message));
        return;
    }
    const int runs = benchenv::number("NALTO_ORCHESTRATOR_AUTO_RUNS", 50);
    Bench bench;
    if (const auto failed = bench.setUp(QStringLiteral("lat"), runs * 8 + 30)) {
        state.SkipWithError(qPrintable(*failed));
        return;
    }
    SessionOrchestrator& coordinator = *bench.coordinator;
    qint64 decidedAt = 0;
    QObject::connect(&coordinator.recording(), &MeetingRecorder::changed, [&](MeetingRecorder::Field field) {
        // The poll's start decision is the moment it queues the start.
        if (field == MeetingRecorder::Field::startQueued && coordinator.recording().startQueued())
            decidedAt = nowUs();
    });

    for (auto _ : state) {
        std::vector<double> mic, remote, bare, overBare;
        for (int run = 0; run < runs; ++run) {
            const std::optional<double> bareMs = bareStreamFirstBuffer(QStringLiteral("lat-mic"));
            auto zoom = capturetest::listen(QStringLiteral("lat-mic"), QStringLiteral("zoom"));
            if (!runUntil([] { return holdsMic(QStringLiteral("zoom")); }, 10000)) {
                state.SkipWithError("the stand-in app never took the microphone");
                return;
            }
            bench.frames->reset();
            decidedAt = 0;
            for (int poll = 0; poll < 3 && decidedAt == 0; ++poll)
                bench.tick();
            if (decidedAt == 0) {
                state.SkipWithError("three polls did not start a recording");
                return;
            }
            if (!runUntil([&] { return bench.frames->mic.load() != 0 && bench.frames->remote.load() != 0; }, 10000)
                || !runUntil([&] { return !coordinator.recording().isStarting(); }, 10000) || !coordinator.recording().phase().isRecording()) {
                state.SkipWithError(qPrintable(QStringLiteral("no recording: ") + coordinator.recording().phase().message()));
                return;
            }
            const double micMs = double(bench.frames->mic.load() - decidedAt) / 1000.0;
            const double remoteMs = double(bench.frames->remote.load() - decidedAt) / 1000.0;
            mic.push_back(micMs);
            remote.push_back(remoteMs);
            if (bareMs) {
                bare.push_back(*bareMs);
                overBare.push_back(std::max(micMs, remoteMs) - *bareMs);
            }
            zoom.reset();
            coordinator.recording().stopRecording();
            if (!runUntil([&] { return !coordinator.recording().phase().isRecording(); }, 30000)) {
                state.SkipWithError("the stop did not end");
                return;
            }
            runUntil([] { return !holdsMic(QStringLiteral("zoom")); }, 10000);
        }
        state.counters["mic_p50_ms"] = benchenv::percentile(mic, 0.5);
        state.counters["mic_p99_ms"] = benchenv::percentile(mic, 0.99);
        state.counters["remote_p50_ms"] = benchenv::percentile(remote, 0.5);
        state.counters["remote_p99_ms"] = benchenv::percentile(remote, 0.99);
        if (!bare.empty()) {
            state.counters["bare_stream_p50_ms"] = benchenv::percentile(bare, 0.5);
            state.counters["over_bare_p50_ms"] = benchenv::percentile(overBare, 0.5);
            state.counters["over_bare_p99_ms"] = benchenv::percentile(overBare, 0.99);
        }
        state.counters["runs"] = runs;
    }
}
BENCHMARK(AutoStartLatency)->Iterations(1)->Unit(benchmark::kSecond);

void TicksWithManyAudioProcesses(benchmark::State& state)
{
    const auto& pw = testsupport::pipewire();
    if (!pw.ready) {
        state.SkipWithError(qPrintable(pw.message));
        return;
    }
    const int seconds = benchenv::number("NALTO_ORCHESTRATOR_TICK_SECONDS", 20);
    Bench bench;
    if (const auto failed = bench.setUp(QStringLiteral("many"), seconds + 60)) {
        state.SkipWithError(qPrintable(*failed));
        return;
    }
    // 30 audio processes: the stand-in app's player, the microphone's feeder and 28 more players.
    std::vector<std::unique_ptr<capturetest::Child>> players;
    const QString quiet = capturetest::toneFile(0, seconds + 60);
    for (int i = 0; i < 28; ++i)
        players.push_back(capturetest::play(QStringLiteral("many-speaker"), quiet, QStringLiteral("player%1").arg(i)));
    auto zoom = capturetest::listen(QStringLiteral("many-mic"), QStringLiteral("zoom"));
    runUntil([] {
        auto all = AudioProcess::all();
        return all && all.value().size() >= 30;
    }, 20000);
    SessionOrchestrator& coordinator = *bench.coordinator;
    coordinator.recording().startRecording();
    if (!runUntil([&] { return coordinator.recording().phase().isRecording() || coordinator.recording().phase().isFailed(); }, 30000)
        || !coordinator.recording().phase().isRecording()) {
        state.SkipWithError("no recording");
        return;
    }
    for (auto _ : state) {
        Probe probe;
        QElapsedTimer running;
        running.start();
        int ticks = 0;
        while (running.elapsed() < seconds * 1000) {
            coordinator.tick();
            ++ticks;
            QElapsedTimer between;
            between.start();
            runUntil([&] { return between.elapsed() >= 200; }, 1000);
        }
        state.counters["longest_main_thread_wait_ms"] = probe.longestMs();
        state.counters["ticks"] = ticks;
        // The same recording for as long without ticks: what the rest of the machine adds.
        state.counters["without_ticks_longest_wait_ms"] = orchestratorbench::idleLongestWaitMs(seconds * 1000);
        auto all = AudioProcess::all();
        state.counters["audio_processes"] = all ? double(all.value().size()) : 0;
    }
    coordinator.recording().stopRecording();
    runUntil([&] { return !coordinator.recording().phase().isRecording(); }, 30000);
}
BENCHMARK(TicksWithManyAudioProcesses)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
