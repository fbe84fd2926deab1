// Diarization of a long remote track with random weights of the published networks' dimensions (the
// speed does not depend on the weights' values). Goals: at least 20 times real time on a one-hour
// track with 8 threads, and a peak memory of at most 1.5 GB for a two-hour track.
//   NALTO_DIARIZATION_BENCH_SECONDS   length of the track (3600 by default; the smoke run is short)
//   NALTO_DIARIZATION_BENCH_THREADS   threads (8 by default)
// The two-hour memory goal: run with NALTO_DIARIZATION_BENCH_SECONDS=7200 and read peak_rss_mb.
#include "platform/speech/diarizer.h"

#include "gguf_models.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include <sys/resource.h>

using namespace platform::speech::diarization;

namespace {

int setting(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : fallback;
}

// Two "voices" (tones with noise) taking turns every few seconds, with pauses.
std::vector<float> track(int seconds)
{
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0, 0.02F);
    std::vector<float> samples(static_cast<std::size_t>(seconds) * 16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000;
        const int turn = static_cast<int>(t / 4.0);
        const double frequency = turn % 2 == 0 ? 170 : 330;
        const bool pause = std::fmod(t, 4.0) > 3.5;
        samples[i] = (pause ? 0.0F : 0.3F * float(std::sin(2 * 3.141592653589793 * frequency * t))) + noise(random);
    }
    return samples;
}

void BM_DiarizeTrack(benchmark::State& state)
{
    const int seconds = setting("NALTO_DIARIZATION_BENCH_SECONDS", 3600);
    const int threads = setting("NALTO_DIARIZATION_BENCH_THREADS", 8);
    const std::filesystem::path dir = NALTO_BENCH_DATA_DIR;
    std::filesystem::create_directories(dir);
    const std::string segmentationPath = dir / "segmentation.gguf";
    const std::string embeddingPath = dir / "embedding.gguf";
    // Seed 2 draws a classifier whose leading class has a speaker, so every window's voices are embedded.
    if (!testsupport::writeSegmentationModel(segmentationPath, testsupport::SegmentationShape::realSize(), 2) ||
        !testsupport::writeEmbeddingModel(embeddingPath, testsupport::EmbeddingShape::realSize())) {
        state.SkipWithError("the networks could not be written");
        return;
    }
    auto segmentation = SegmentationModel::load(segmentationPath);
    auto embedding = EmbeddingModel::load(embeddingPath);
    if (!segmentation.ok() || !embedding.ok()) {
        state.SkipWithError("the networks could not be loaded");
        return;
    }
    const std::vector<float> samples = track(seconds);
    std::size_t segments = 0;
    for (auto _ : state) {
        auto result = diarize(*segmentation, *embedding, samples, threads);
        if (!result.ok()) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        segments = result->size();
        benchmark::DoNotOptimize(result);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["audio_seconds"] = seconds;
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    // Seconds of audio per second of work: the real-time factor (goal ≥ 20 at one hour on 8 threads).
    state.counters["times_real_time"] =
        benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DiarizeTrack)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
