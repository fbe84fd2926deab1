// The main thread's responsiveness while recordings start and stop: a probe thread posts a job to the
// main thread every 2 ms and notes how long each waited to run. Goal: the longest wait over 20 cycles
// of start → 10 s of recording → stop is never over 16 ms. Runs on a private PipeWire with a virtual
// microphone fed a tone; the capture is system-wide.
// NALTO_ORCHESTRATOR_BENCH_CYCLES and NALTO_ORCHESTRATOR_BENCH_SECONDS set the cycles and their length.
// StopToSealed measures the work after a call: from the stop to sealed tracks (see there);
// RecordingWhileSealing a new call recorded while the last one is sealed.
#include "bench_env.h"
#include "main_thread_probe.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/session_audio.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_schema.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"
#include "platform/posix/thread_priority.h"

#include "capture_fixture.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

namespace {

using orchestratorbench::Probe;
using orchestratorbench::runUntil;

// Recording from the given virtual microphone with system-wide capture of the other side.
RecordingEnvironment systemWideRecording(const QString& micSource)
{
    RecordingEnvironment env;
    env.recorder.mic.source = micSource;
    env.captureTarget = [] { return CaptureTarget::systemWide({}); };
    return env;
}

// What a recording bench runs on: a virtual microphone on the private PipeWire fed a tone of
// `toneSeconds`, and a store and settings in a folder of their own.
struct RecordingRig {
    std::unique_ptr<capturetest::Child> mic;
    std::unique_ptr<capturetest::Child> micFeed;
    std::unique_ptr<objectstore::Container> container;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<platform::UserDefaults> defaults;

    SessionOrchestrator::Services services()
    {
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = store.get();
        services.defaults = defaults.get();
        return services;
    }
};

// None, with the reason handed to `state`, when a part of it could not be made.
std::optional<RecordingRig> makeRig(benchmark::State& state, const QString& micName, int toneSeconds)
{
    const auto& pw = testsupport::pipewire();
    if (!pw.ready) {
        state.SkipWithError(qPrintable(pw.message));
        return std::nullopt;
    }
    const QString dir = testsupport::freshDir(micName);
    RecordingRig rig;
    rig.mic = capturetest::virtualMic(micName);
    if (!rig.mic) {
        state.SkipWithError("no virtual microphone");
        return std::nullopt;
    }
    rig.micFeed = capturetest::play(micName + QStringLiteral("-in"), capturetest::toneFile(440, toneSeconds));
    auto container = objectstore::Container::open(QDir(dir).filePath("default.store"), makeMeetingSchema(), {});
    if (!container.ok()) {
        state.SkipWithError("the store did not open");
        return std::nullopt;
    }
    rig.container = std::move(*container);
    rig.store = std::make_unique<SessionStore>(rig.container->mainContext());
    rig.defaults = std::make_unique<platform::UserDefaults>(QDir(dir).filePath("settings.conf"));
    return rig;
}

void StartRecordStopCycles(benchmark::State& state)
{
    const int cycles = benchenv::number("NALTO_ORCHESTRATOR_BENCH_CYCLES", 20);
    const int seconds = benchenv::number("NALTO_ORCHESTRATOR_BENCH_SECONDS", 10);
    auto rig = makeRig(state, QStringLiteral("bench-mic"), cycles * (seconds + 5) + 10);
    if (!rig)
        return;
    SessionOrchestrator coordinator(rig->services());
    coordinator.setRecordingEnvironment(systemWideRecording(QStringLiteral("bench-mic")));

    for (auto _ : state) {
        Probe probe;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            coordinator.recording().startRecording();
            if (!runUntil([&] { return coordinator.recording().phase().isRecording() || coordinator.recording().phase().isFailed(); }, 30000)
                || !coordinator.recording().phase().isRecording()) {
                state.SkipWithError(qPrintable(coordinator.recording().phase().message()));
                return;
            }
            QElapsedTimer recording;
            recording.start();
            runUntil([&] { return recording.elapsed() >= seconds * 1000; }, seconds * 1000 + 1000);
            coordinator.recording().stopRecording();
            if (!runUntil([&] { return !coordinator.recording().phase().isRecording(); }, 30000)) {
                state.SkipWithError("the stop did not end");
                return;
            }
        }
        state.counters["longest_main_thread_wait_ms"] = probe.longestMs();
        state.counters["cycles"] = cycles;
    }
}
BENCHMARK(StartRecordStopCycles)->Iterations(1)->Unit(benchmark::kSecond);

// A coordinator whose retention and recovery the bench can call while it measures.
class MeasuredOrchestrator : public SessionOrchestrator {
public:
    using SessionOrchestrator::SessionOrchestrator;
    using SessionOrchestrator::applyRetention;
    using SessionOrchestrator::drainQueues;
    using SessionOrchestrator::recoverInterruptedSessions;
};

AudioSeal::Key benchKey()
{
    AudioSeal::Key key;
    key.bytes.fill(0x5a);
    return key;
}

// The work after a call with the bench's recordings key and a scripted transcription of one turn.
AfterCallWork::Environment scriptedWork()
{
    AfterCallWork::Environment work = AfterCallWork::Environment::standard(KeySource::keyring());
    work.openingKey = [] { return brisko::Result<AudioSeal::Key, KeyError>(benchKey()); };
    work.sealingKey = work.openingKey;
    work.transcribe = [](const TranscriptionPipeline&, const QString&, const QString&, TranscriptionLocale,
                         std::stop_token) {
        return brisko::Result<TranscriptionPipeline::Output, TranscriptionError>(TranscriptionPipeline::Output{
            {MergedSegment{1, 9, QStringLiteral("Speaker 1"), QStringLiteral("Hello"), AudioTrack::Remote, std::nullopt, {}}},
            TranscriptionLocale::enUS});
    };
    return work;
}

// Writes what is still waiting for the data folder's disk.
void settleDisk()
{
    const int fd = ::open(QFile::encodeName(DataDirectory::root()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// Two tracks of `minutes` of 48 kHz mono float audio in the meeting's folder, written a second at a
// time as the recorder writes them.
bool writeTwoTracks(const QUuid& id, int minutes)
{
    if (!DataDirectory::createSessionFolder(id).ok())
        return false;
    std::vector<float> second(48000);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = 0.25f * float(std::sin(double(i) * 2.0 * M_PI * 440.0 / 48000.0));
    for (const char* track : {"/mic.caf", "/remote.caf"}) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
        const QString path = DataDirectory::sessionFolder(id, DataDirectory::root()) + QLatin1StringView(track);
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        if (!file)
            return false;
        for (int s = 0; s < minutes * 60; ++s)
            sf_writef_float(file, second.data(), sf_count_t(second.size()));
        sf_close(file);
    }
    return true;
}

// Stop → processed (pipeline scripted) → sealed, for two tracks of NALTO_ORCHESTRATOR_BENCH_MINUTES
// (60 by hand), beside sealing the same bytes straight with SessionAudio::seal in the same run, at the
// background priority the coordinator's sealing runs at. Goal:
// stop-to-sealed ≤ 1.2 × the plain sealing + 0.5 s, and the main thread never keeps a job waiting
// over 16 ms through processing, sealing, retention and recovery with NALTO_ORCHESTRATOR_BENCH_MEETINGS
// (1,000) stored meetings. The figures are given per hour of audio; idle_longest_wait_ms is the probe
// with the main thread idle afterwards (at most 30 s), the machine's own share.
void StopToSealed(benchmark::State& state)
{
    const int minutes = benchenv::number("NALTO_ORCHESTRATOR_BENCH_MINUTES", 60);
    const int stored = benchenv::number("NALTO_ORCHESTRATOR_BENCH_MEETINGS", 1000);
    const QString dir = testsupport::freshDir("bench-seal");
    auto container = objectstore::Container::open(QDir(dir).filePath("default.store"), makeMeetingSchema(), {});
    if (!container.ok()) {
        state.SkipWithError("the store did not open");
        return;
    }
    SessionStore store((*container)->mainContext());
    for (int i = 0; i < stored; ++i) {
        auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom,
                                                        QDateTime::currentDateTimeUtc().addDays(-1 - i % 300),
                                                        TranscriptionLocale::enUS, QStringLiteral("Stored"));
        meeting->setStateRaw(QStringLiteral("done"));
        meeting->setEndedAt(meeting->startedAt().addSecs(1800));
        meeting->setAudioDeletedAt(meeting->startedAt().addSecs(50000));
        (*container)->mainContext().insert(meeting);
    }
    if (!store.save().ok()) {
        state.SkipWithError("the stored meetings did not save");
        return;
    }
    platform::UserDefaults defaults(QDir(dir).filePath("settings.conf"));
    SessionOrchestrator::Services services;
    services.key = KeySource::keyring();
    services.store = &store;
    services.defaults = &defaults;
    MeasuredOrchestrator coordinator(std::move(services));
    coordinator.work().setEnvironment(scriptedWork());
    // The launch's leftover pass, with nothing left, out of the way first.
    coordinator.drainQueues();
    runUntil([&] { return !coordinator.work().isDraining(); }, 60000);

    for (auto _ : state) {
        const QUuid reference = QUuid::createUuid();
        auto made = store.createSession(Platform::Zoom, TranscriptionLocale::enUS);
        if (!made.ok() || !writeTwoTracks((*made)->id(), minutes) || !writeTwoTracks(reference, minutes)) {
            state.SkipWithError("the tracks were not written");
            return;
        }
        // Both timings start with the written tracks on disk, so neither pays for the other's writeback.
        settleDisk();
        // The coordinator seals on threads that lower their own priority; the plain sealing runs at
        // that same priority, else a busy computer would compare background work with foreground work.
        QElapsedTimer plain;
        plain.start();
        bool plainSealed = false;
        std::thread([&] {
            platform::posix::lowerCallingThreadPriority();
            plainSealed = SessionAudio::seal(reference, DataDirectory::root(), [] {
                              return brisko::Result<AudioSeal::Key, KeyError>(benchKey());
                          }).ok();
        }).join();
        if (!plainSealed) {
            state.SkipWithError("plain sealing failed");
            return;
        }
        const double plainSeconds = double(plain.nsecsElapsed()) / 1e9;

        settleDisk();
        Probe probe;
        QElapsedTimer stopToSealed;
        stopToSealed.start();
        (void)store.markProcessing(*made, QDateTime::currentDateTimeUtc());
        coordinator.work().enqueueProcessing(*made);
        runUntil([&] { return coordinator.work().sealingJobs() > 0; }, 600000);
        coordinator.applyRetention();
        coordinator.recoverInterruptedSessions();
        if (!runUntil([&] { return !coordinator.work().isDraining() && coordinator.work().sealingJobs() == 0; }, 3600000)) {
            state.SkipWithError("processing did not end");
            return;
        }
        const double sealedSeconds = double(stopToSealed.nsecsElapsed()) / 1e9;
        const double perHour = 60.0 / minutes;
        state.counters["stop_to_sealed_s_per_hour"] = sealedSeconds * perHour;
        state.counters["seal_file_s_per_hour"] = plainSeconds * perHour;
        state.counters["goal_s_per_hour"] = 1.2 * plainSeconds * perHour + 0.5;
        state.counters["longest_main_thread_wait_ms"] = probe.longestMs();
        state.counters["idle_longest_wait_ms"] =
            orchestratorbench::idleLongestWaitMs(int(std::min<qint64>(stopToSealed.elapsed(), 30000)));
        state.counters["stored_meetings"] = stored;
        QDir(DataDirectory::sessionFolder(reference, DataDirectory::root())).removeRecursively();
        QDir(DataDirectory::sessionFolder((*made)->id(), DataDirectory::root())).removeRecursively();
    }
}
BENCHMARK(StopToSealed)->Iterations(1)->Unit(benchmark::kSecond);

// A new call recorded on the private PipeWire while NALTO_ORCHESTRATOR_BENCH_MINUTES (60 by hand) of
// two-track audio of the previous one are processed and sealed. Goal: the new recording's writer never
// falls behind (writer_fell_behind stays 0), so sealing in the background costs no recorded audio.
void RecordingWhileSealing(benchmark::State& state)
{
    const int minutes = benchenv::number("NALTO_ORCHESTRATOR_BENCH_MINUTES", 60);
    auto rig = makeRig(state, QStringLiteral("bench-seal-mic"), 600);
    if (!rig)
        return;
    SessionStore& store = *rig->store;
    MeasuredOrchestrator coordinator(rig->services());
    coordinator.setRecordingEnvironment(systemWideRecording(QStringLiteral("bench-seal-mic")));
    coordinator.work().setEnvironment(scriptedWork());
    coordinator.drainQueues();
    runUntil([&] { return !coordinator.work().isDraining(); }, 60000);

    for (auto _ : state) {
        auto made = store.createSession(Platform::Zoom, TranscriptionLocale::enUS);
        if (!made.ok() || !writeTwoTracks((*made)->id(), minutes)) {
            state.SkipWithError("the tracks were not written");
            return;
        }
        settleDisk();
        // The writer's "fell behind" warnings, from whichever thread writes them.
        capturetest::LogLines audio;
        (void)store.markProcessing(*made, QDateTime::currentDateTimeUtc());
        coordinator.work().enqueueProcessing(*made);
        runUntil([&] { return coordinator.work().sealingJobs() > 0; }, 600000);
        coordinator.recording().startRecording();
        const bool recording =
            runUntil([&] { return coordinator.recording().phase().isRecording() || coordinator.recording().phase().isFailed(); }, 30000)
            && coordinator.recording().phase().isRecording();
        QElapsedTimer during;
        during.start();
        const bool sealed = recording && runUntil([&] { return coordinator.work().sealingJobs() == 0; }, 3600000);
        const double recordedSeconds = double(during.elapsed()) / 1000.0;
        coordinator.recording().stopRecording();
        runUntil([&] { return !coordinator.recording().phase().isRecording(); }, 30000);
        runUntil([&] { return !coordinator.work().isDraining() && coordinator.work().sealingJobs() == 0; }, 600000);
        const int fellBehind = audio.count(QStringLiteral("fell behind"));
        if (!recording || !sealed) {
            state.SkipWithError(recording ? "sealing did not end" : "the recording did not start");
            return;
        }
        state.counters["writer_fell_behind"] = fellBehind;
        state.counters["recorded_while_sealing_s"] = recordedSeconds;
        QDir(DataDirectory::sessionFolder((*made)->id(), DataDirectory::root())).removeRecursively();
    }
}
BENCHMARK(RecordingWhileSealing)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
