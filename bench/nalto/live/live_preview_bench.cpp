// The live preview on a real two-track recording: a private PipeWire with a virtual microphone and a
// virtual speaker, both playing espeak-ng speech, captured system-wide into track files while a preview
// runs one or three languages on the recording's tee, each language's two lanes over one shared live
// model with random weights in the live model's real dimensions. The detector never decides here, so
// every language runs for the whole recording. Reported per run:
//   overflows          ring overflows of the track writer (goal 0)
//   missing_frames     frames capture delivered that the track files lack (goal 0)
//   dropped_pct_max    the most live audio one lane dropped, in percent of its track (goal: 0 with one
//                      language, at most 10 with three); dropped_s_<lang>_<track> each lane's seconds
// Meant for a Release build on an idle 8-core machine. NALTO_LIVE_PREVIEW_BENCH_SECONDS (60) sets the
// recording's length, NALTO_LIVE_PREVIEW_BENCH_SIZE ("base") the model's dimensions ("test" for the tiny
// test model), NALTO_LIVE_PREVIEW_BENCH_THREADS (4) the engine threads of the shared model.

#include "nalto/capture/audio_recorder.h"
#include "nalto/live/live_preview.h"
#include "nalto/live/live_whisper.h"
#include "nalto/transcription/whisper_speech.h"

#include "capture_fixture.h"
#include "live_fixture.h"
#include "services.h"
#include "test_env.h"
#include "whisper_model_writer.h"

#include "bench_env.h"

#include <QCoreApplication>
#include <QTest>
#include <QDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>

using namespace capturetest;

namespace {

// A detector that only ever waits, so that every language keeps running.
class NeverDecides : public DetectorClock {
public:
    bool sleep(std::chrono::steady_clock::duration, std::stop_token stop) override
    {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock guard(lock);
        wake.wait(guard, stop, [] { return false; });
        return false;
    }
};

std::shared_ptr<LiveWhisperModules> liveModel(const QString& dir)
{
    const std::string size = benchenv::text("NALTO_LIVE_PREVIEW_BENCH_SIZE", WhisperModels::liveSize);
    const auto dimensions = size == "test" ? std::optional(testsupport::WhisperModelSize{})
                                           : testsupport::WhisperModelSize::named(size);
    if (!dimensions)
        return nullptr;
    return livetest::writtenLiveModel(QDir(dir).filePath(QStringLiteral("Models")), QString::fromStdString(size),
                                      *dimensions, benchenv::number("NALTO_LIVE_PREVIEW_BENCH_THREADS", 4),
                                      std::chrono::seconds(60));
}

// Waits for the future while the main thread serves the lanes' changes, sleeping while none come.
bool serveUntil(const std::shared_future<void>& done, int timeoutMs)
{
    return QTest::qWaitFor(
        [&done] { return done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, timeoutMs);
}

void BM_RecordingWithThePreview(benchmark::State& state)
{
    if (!testsupport::pipewire().ready) {
        state.SkipWithError(qPrintable(testsupport::pipewire().message));
        return;
    }
    const int seconds = benchenv::number("NALTO_LIVE_PREVIEW_BENCH_SECONDS", 60);
    const QString dir = testsupport::freshDir(QStringLiteral("bench"));
    auto modules = liveModel(dir);
    if (!modules) {
        state.SkipWithError("no live model could be written");
        return;
    }
    const QString speech = QDir(dir).filePath(QStringLiteral("call.wav"));
    const QString once = speechFile(QStringLiteral(
        "Good morning everyone. Let us go through the plan for the next release, the open questions from the "
        "last review, and who takes which of the remaining tasks before Friday."));
    // Speech for the whole recording, with a pause after every pass.
    testsupport::runCommand("sox", {once, "-r", "48000", "-c", "1", speech, "pad", "0", "1.5", "repeat",
                                    QString::number(seconds / 8 + 2)},
                            nullptr, 60000);
    virtualSpeaker(QStringLiteral("bench-speaker"));
    auto mic = virtualMic(QStringLiteral("bench-mic"));
    if (!mic) {
        state.SkipWithError("no virtual microphone");
        return;
    }

    using enum TranscriptionLocale;
    const std::vector<TranscriptionLocale> languages =
        state.range(0) == 1 ? std::vector{enUS} : std::vector{enUS, deDE, frFR};
    for (auto _ : state) {
        std::vector<std::pair<TranscriptionLocale, std::shared_ptr<LiveTranscriber>>> made;
        LivePreview::Inputs inputs;
        inputs.usual = enUS;
        inputs.candidates = languages.size() > 1 ? languages : std::vector<TranscriptionLocale>{};
        inputs.languages = languages;
        inputs.dictionary = std::make_shared<LiveDictionary>(nullptr);
        LivePreview::Environment environment;
        environment.makeLanguage = [&](const Locale& locale, LiveTranscript* transcript) {
            auto transcriber = std::make_shared<LiveTranscriber>(
                locale, transcript, LiveEngine{modules, [](const SpeechModule&) { return true; }, {}});
            made.emplace_back(transcript->locale(), transcriber);
            return transcriber;
        };
        environment.clock = std::make_shared<NeverDecides>();
        auto preview = LivePreview::make(std::move(inputs), std::move(environment));

        const QString meeting = testsupport::freshDir(QStringLiteral("meeting"));
        HostClock clock;
        AudioRecorder::Options options;
        options.mic.source = QStringLiteral("bench-mic");
        AudioRecorder recorder(QDir(meeting).filePath("mic.caf"), QDir(meeting).filePath("remote.caf"), clock, options);
        auto frames = std::make_shared<livetest::FrameCount>();
        recorder.tee().add(frames);
        recorder.tee().add(preview);
        if (!recorder.start(CaptureTarget::systemWide({})).ok()) {
            state.SkipWithError("capture did not start");
            return;
        }
        preview->start();
        auto toMic = play(QStringLiteral("bench-mic-in"), speech);
        auto toSpeaker = play(QStringLiteral("bench-speaker"), speech);
        QTest::qWait(seconds * 1000);
        const AudioRecorder::Stopped stopped = recorder.stop();
        // Read before the stop: what each lane dropped while the call ran.
        double worst = 0;
        for (const auto& [language, transcriber] : made) {
            for (AudioTrack track : allAudioTracks) {
                const LiveFeed::Reading feed = transcriber->feed(track);
                state.counters["dropped_s_" + rawValue(language).toStdString() + "_" + rawValue(track).toStdString()] =
                    feed.dropped;
                if (feed.clock > 0)
                    worst = std::max(worst, 100.0 * feed.dropped / feed.clock);
            }
        }
        if (!serveUntil(preview->stop(), 120000))
            state.SkipWithError("the preview did not stop");
        std::uint64_t missing = 0;
        for (AudioTrack track : allAudioTracks) {
            const TrackFile file = readTrack(QDir(meeting).filePath(rawValue(track) + ".caf"));
            const std::uint64_t captured = frames->frames(track);
            missing += captured > file.frames() ? captured - file.frames() : 0;
        }
        state.counters["overflows"] = double(recorder.writer().overflows());
        state.counters["missing_frames"] = double(missing);
        state.counters["dropped_pct_max"] = worst;
        if (stopped.writeFailure)
            state.SkipWithError(qPrintable(stopped.writeFailure->description()));
    }
}
BENCHMARK(BM_RecordingWithThePreview)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
