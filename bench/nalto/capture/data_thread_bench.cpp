// The work each captured buffer costs the audio server's data thread: the tee handing it to the track
// file writer and to the live preview, as a recording with the preview on does. Buffers of PipeWire's
// usual 1024 frames at 48 kHz (mono microphone, stereo remote) come ten times faster than real time
// while the writer's and the preview's own threads run; the counters give the per-buffer time's
// median, 99th percentile (goal: at most 20 µs in a Release build) and maximum, in microseconds, with
// and without the track file writer.
// NALTO_BENCH_SMALL runs 200 buffers of each track instead of 2,000.
#include "nalto/capture/audio_file_writer.h"
#include "nalto/capture/audio_tee.h"
#include "nalto/live/live_preview.h"

#include "../../../tests/nalto/live/quiet_language.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

// A live language that only takes what the preview's reader passes on.
class CountingLanguage final : public livetest::QuietLanguage {
public:
    void consume(const AudioBuffer& buffer, AudioTrack) override { frames += buffer.frameLength(); }
    std::atomic<uint64_t> frames{0};
};

AudioBuffer tone(uint32_t channels)
{
    std::optional<AudioBuffer> buffer = AudioBuffer::make({48000, channels, SampleType::Float32, false}, 1024);
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t stride = 0;
        float* samples = buffer->mutableFloatChannel(c, &stride);
        for (uint32_t f = 0; f < 1024; ++f)
            samples[f * stride] = 0.25f * float((f % 64) < 32 ? 1 : -1);
    }
    buffer->setFrameLength(1024);
    return std::move(*buffer);
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

void PerBufferWorkWithTheLivePreview(benchmark::State& state)
{
    QTemporaryDir dir;
    const AudioBuffer mic = tone(1);
    const AudioBuffer remote = tone(2);
    const auto quantum = std::chrono::microseconds(21333 / 10); // ten times real time
    std::vector<double> micros;
    for (auto _ : state) {
        AudioTee tee;
        if (state.range(1) != 0)
            tee.add(std::make_shared<AudioFileWriter>(std::map<AudioTrack, QString>{
                {AudioTrack::Mic, QDir(dir.path()).filePath("mic.caf")},
                {AudioTrack::Remote, QDir(dir.path()).filePath("remote.caf")}}));
        std::shared_ptr<CountingLanguage> language;
        LivePreview::Inputs inputs;
        inputs.dictionary = std::make_shared<LiveDictionary>(nullptr);
        LivePreview::Environment environment;
        environment.region = QStringLiteral("US");
        environment.makeLanguage = [&](const Locale&, LiveTranscript*) {
            return language = std::make_shared<CountingLanguage>();
        };
        const std::shared_ptr<LivePreview> preview = LivePreview::make(std::move(inputs), std::move(environment));
        tee.add(preview);
        preview->start();

        const int buffers = qEnvironmentVariableIsSet("NALTO_BENCH_SMALL") ? 200 : int(state.range(0));
        micros.reserve(micros.size() + size_t(buffers) * 2);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < buffers; ++i) {
            for (const auto& [buffer, track] : {std::pair{&mic, AudioTrack::Mic}, std::pair{&remote, AudioTrack::Remote}}) {
                const auto start = std::chrono::steady_clock::now();
                tee.receive(*buffer, track);
                micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            }
            next += quantum;
            std::this_thread::sleep_until(next);
        }
        for (AudioTrack track : allAudioTracks)
            tee.finish(track);
        preview->stop().wait();
        if (language->frames.load() == 0)
            state.SkipWithError("the preview passed nothing on");
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = percentile(micros, 1.0);
}
// 2,000 buffers of each track: 43 s of audio in about 4 s; with the track file writer (as a recording)
// and without it (the preview's own share).
BENCHMARK(PerBufferWorkWithTheLivePreview)
    ->ArgNames({"buffers", "writer"})
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
