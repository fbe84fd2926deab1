// The live lanes' goals.
//
// BM_FeedPush: LiveFeed::push of a 10-ms stereo 48 kHz buffer on the calling (capture) thread while the
// lane's reader drains the feed; reports p99_us, the 99th percentile of one push (goal ≤ 20 µs).
//
// BM_TwoLanesInRealTime: one language's two lanes (mic and remote) fed espeak-ng speech in 10-ms 48 kHz
// stereo buffers at the pace of a real call, each lane a LiveWhisperAnalyzer over its feed with the
// voice detector, both sharing one model with random weights in the live model's published dimensions.
// Reported:
//   dropped_s   audio the feeds dropped because a lane fell behind (goal: under 0.01 s, less than one
//               buffer)
//   lag_p90_s   how long after the audio that settled them the final results came, 90th percentile
//               (goal ≤ 3): the lane's own delay, from the moment the audio that ends a phrase arrived
//   segment_lag_p90_s  how long after the audio each final ends on it came, 90th percentile. The voice
//               detector's random weights hear voice throughout, so its phrases end only where a window
//               reaches its longest (20 s); a trained detector ends them at the first pause.
//   finals      how many final results came
//   ratio       the lanes' compute (time not spent waiting for audio) ÷ the engine's own time inside
//               Whisper and the voice detector on the same windows (goal ≤ 1.5)
//
// BM_ALaneStopsWhenAsked: one lane over ten seconds of queued speech (its feed's limit), told to stop at
// eight moments spread over its first passes, so that some stops land inside an encode of a window.
// Reports stop_max_s, the longest time from the stop to the lane's return (goal ≤ 1 s), and
// stop_median_s.
//
// Minutes per run, so never a test; run it by hand in a Release build without sanitizers on an idle
// machine. NALTO_LIVE_BENCH_SECONDS (600) sets the call's length, NALTO_LIVE_BENCH_SIZE ("base") the
// model's dimensions, NALTO_LIVE_BENCH_THREADS (4) the engine threads shared by the lanes.

#include "nalto/files/model_store.h"
#include "nalto/files/sound_file.h"
#include "nalto/live/live_input.h"
#include "nalto/live/live_whisper.h"
#include "nalto/transcription/whisper_speech.h"

#include "speech_model_files.h"
#include "whisper_model_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "bench_env.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

using Clock = std::chrono::steady_clock;
const AudioFormat kCapture{48000, 2, SampleType::Float32, true};
constexpr std::uint32_t kFrames = 480; // 10 ms

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void BM_FeedPush(benchmark::State& state)
{
    std::vector<float> samples(kFrames * 2, 0.1f);
    const AudioBuffer::Plane plane{samples.data(), std::uint32_t(samples.size() * sizeof(float))};
    const AudioBuffer buffer = *AudioBuffer::borrow(kCapture, &plane, 1, kFrames);
    LiveFeed feed;
    std::thread reader([&feed] {
        while (feed.next())
            ;
    });
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto began = Clock::now();
        feed.push(buffer);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
    }
    feed.finish();
    reader.join();
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_FeedPush);

struct Setup {
    QString models;
    ModelRow row;
    QString voice;
    std::vector<float> speech; // interleaved stereo at 48 kHz, one pass of the text
    int threads = 4;
};

const Setup& setup()
{
    static const Setup made = [] {
        Setup s;
        const QString dir = QStringLiteral(NALTO_BENCH_DATA_DIR);
        s.models = dir + QStringLiteral("/Models");
        s.threads = benchenv::number("NALTO_LIVE_BENCH_THREADS", 4);
        const std::string size = benchenv::text("NALTO_LIVE_BENCH_SIZE", WhisperModels::liveSize);
        s.row = WhisperModels::modelRow(QUrl(QStringLiteral("https://models.invalid")), QString::fromStdString(size));
        const QString model = ModelStore(s.models).path(s.row, s.row.files.front());
        QDir().mkpath(QFileInfo(model).path());
        if (!QFile::exists(model)) {
            const auto dims = testsupport::WhisperModelSize::named(size);
            if (!dims || !testsupport::writeWhisperModel(QFile::encodeName(model).toStdString(), *dims).ok())
                std::abort();
        }
        s.voice = dir + QStringLiteral("/silero.bin");
        if (!QFile::exists(s.voice))
            testsupport::writeSileroVadModel(QFile::encodeName(s.voice).toStdString());

        const QString wav = dir + QStringLiteral("/speech.wav");
        const QString stereo = dir + QStringLiteral("/speech48k.wav");
        const QString text = QStringLiteral(
            "Good morning everyone. Let us go through the plan for the next release, the open questions from "
            "the last review, and who takes which of the remaining tasks before Friday.");
        if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), wav, text}) != 0 ||
            QProcess::execute(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                                      QStringLiteral("2"), stereo, QStringLiteral("pad"), QStringLiteral("0"),
                                                      QStringLiteral("1.5")}) != 0)
            std::abort();
        auto file = SoundFile::open(stereo);
        if (!file)
            std::abort();
        auto samples = file.value()->read(0, file.value()->frames());
        if (!samples)
            std::abort();
        s.speech = std::move(samples).value();
        return s;
    }();
    return made;
}

// The analyzer's input with the time it spent waiting for audio.
class TimedInput : public AnalyzerInput {
public:
    explicit TimedInput(AnalyzerInput& input) : m_input(input) {}
    brisko::Result<std::optional<std::vector<float>>, TranscriptionError> next(std::stop_token stop) override
    {
        const auto began = Clock::now();
        auto block = m_input.next(stop);
        waiting += Clock::now() - began;
        if (block && block.value()) {
            const std::int64_t start = m_input.startFrame().value_or(m_end);
            m_end = start + std::int64_t(block.value()->size());
        }
        return block;
    }
    // Where the audio read so far ends, in seconds on the track.
    double readThrough() const { return double(m_end) / 16000.0; }
    std::optional<std::int64_t> startFrame() const override { return m_input.startFrame(); }
    double behind() const override { return m_input.behind(); }
    Clock::duration waiting{};

private:
    AnalyzerInput& m_input;
    std::int64_t m_end = 0;
};

std::shared_ptr<LiveWhisperModules> liveModules(const Setup& s)
{
    const std::string voicePath = QFile::encodeName(s.voice).toStdString();
    return std::make_shared<LiveWhisperModules>(
        s.models, s.row,
        [voicePath]() -> std::shared_ptr<const platform::speech::VoiceActivityModel> {
            auto loaded = platform::speech::VoiceActivityModel::load(voicePath);
            return loaded ? std::make_shared<const platform::speech::VoiceActivityModel>(std::move(loaded).value())
                          : nullptr;
        },
        LiveWhisperModules::Options{s.threads, std::chrono::seconds(60), {}});
}

void BM_TwoLanesInRealTime(benchmark::State& state)
{
    const Setup& s = setup();
    const int seconds = benchenv::number("NALTO_LIVE_BENCH_SECONDS", 600);
    for (auto _ : state) {
        auto modules = liveModules(s);

        LiveFeed feeds[2];
        std::mutex lock;
        std::vector<double> lags;
        std::vector<double> segmentLags;
        Clock::duration compute{};
        Clock::duration engine{};
        Clock::time_point began;
        std::atomic<bool> failed = false;
        std::vector<std::thread> lanes;
        for (LiveFeed& feed : feeds) {
            lanes.emplace_back([&, feedPtr = &feed] {
                LiveConverter converter({16000, 1, SampleType::Float32, false}, AudioTrack::Mic);
                LiveInput live(*feedPtr, converter, std::nullopt, {});
                TimedInput input(live);
                auto made = modules->makeAnalyzer(
                    {AnalyzerModuleKind::speech, Locale(QStringLiteral("en-US")), true},
                    [&](const AnalyzerResult& result) {
                        if (!result.isFinal || result.runs.empty())
                            return;
                        const double now = std::chrono::duration<double>(Clock::now() - began).count();
                        std::lock_guard guard(lock);
                        lags.push_back(now - input.readThrough());
                        segmentLags.push_back(now - result.end);
                    });
                if (!made) {
                    failed = true;
                    return;
                }
                auto* analyzer = static_cast<LiveWhisperAnalyzer*>(made.value().get());
                const auto start = Clock::now();
                if (!analyzer->analyzeSequence(input, {}).ok() || !analyzer->finalizeAndFinishThroughEndOfInput({}).ok())
                    failed = true;
                std::lock_guard guard(lock);
                compute += Clock::now() - start - input.waiting;
                engine += analyzer->engineTime();
            });
        }

        // The capture side: a 10-ms buffer for each track every 10 ms.
        began = Clock::now();
        const std::size_t stride = std::size_t(kFrames) * 2;
        std::size_t at = 0;
        for (int i = 0; i < seconds * 100; ++i) {
            std::this_thread::sleep_until(began + std::chrono::milliseconds(10 * (i + 1)));
            if (at + stride > s.speech.size())
                at = 0;
            const AudioBuffer::Plane plane{const_cast<float*>(s.speech.data() + at), std::uint32_t(stride * sizeof(float))};
            const AudioBuffer buffer = *AudioBuffer::borrow(kCapture, &plane, 1, kFrames);
            for (LiveFeed& feed : feeds)
                feed.push(buffer);
            at += stride;
        }
        for (LiveFeed& feed : feeds)
            feed.finish();
        for (std::thread& lane : lanes)
            lane.join();
        if (failed)
            state.SkipWithError("a lane failed");
        state.counters["dropped_s"] = feeds[0].read().dropped + feeds[1].read().dropped;
        state.counters["lag_p90_s"] = percentile(lags, 0.9);
        state.counters["segment_lag_p90_s"] = percentile(segmentLags, 0.9);
        state.counters["finals"] = double(lags.size());
        state.counters["ratio"] = engine.count() > 0 ? double(compute.count()) / double(engine.count()) : 0.0;
    }
}
BENCHMARK(BM_TwoLanesInRealTime)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ALaneStopsWhenAsked(benchmark::State& state)
{
    const Setup& s = setup();
    auto modules = liveModules(s);
    std::vector<double> stops;
    for (auto _ : state) {
        for (int round = 0; round < 8; ++round) {
            LiveFeed feed;
            const std::size_t stride = std::size_t(kFrames) * 2;
            std::size_t at = 0;
            for (int i = 0; i < int(LiveFeed::laneLimit * 100) - 1; ++i) {
                if (at + stride > s.speech.size())
                    at = 0;
                const AudioBuffer::Plane plane{const_cast<float*>(s.speech.data() + at), std::uint32_t(stride * sizeof(float))};
                feed.push(*AudioBuffer::borrow(kCapture, &plane, 1, kFrames));
                at += stride;
            }
            auto made = modules->makeAnalyzer({AnalyzerModuleKind::speech, Locale(QStringLiteral("en-US")), true},
                                              [](const AnalyzerResult&) {});
            if (!made) {
                state.SkipWithError("no analyzer");
                return;
            }
            std::atomic<Clock::time_point::rep> returned{0};
            std::jthread lane([&](std::stop_token stop) {
                LiveConverter converter({16000, 1, SampleType::Float32, false}, AudioTrack::Mic);
                LiveInput input(feed, converter, std::nullopt, {});
                (void)made.value()->analyzeSequence(input, stop);
                returned = Clock::now().time_since_epoch().count();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + 250 * round));
            const auto asked = Clock::now();
            lane.request_stop();
            lane.join();
            stops.push_back(std::chrono::duration<double>(Clock::time_point(Clock::duration(returned.load())) - asked).count());
        }
    }
    state.counters["stop_max_s"] = *std::max_element(stops.begin(), stops.end());
    state.counters["stop_median_s"] = percentile(stops, 0.5);
}
BENCHMARK(BM_ALaneStopsWhenAsked)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
