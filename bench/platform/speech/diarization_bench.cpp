// Diarization with networks of the published dimensions (random weights: the speed does not depend on
// their values).
//
// BM_DiarizeTrack, in one run:
//   times_real_time     seconds of a recording of two espeak-ng voices taking turns (20 minutes by
//                       default) diarized per second of work, end to end (goal ≥ 5 on 8 cores);
//   embedding_gmacs     the embedding network alone on whole windows of that recording, in billions of
//                       multiply-adds per second (its convolutions counted), and peak_share, that
//                       against fma_peak_gmacs: the single-precision FMA peak measured with an AVX2 kernel
//                       on as many threads (goal ≥ 0.3);
//   pytorch_gmacs       the same windows through PyTorch's CPU forward (Debian's python3-torch, the same
//                       threads and windows per pass; 0 when PyTorch is missing), and torch_ratio, ours
//                       over PyTorch's (goal ≥ 1);
//   peak_rss_mb         the process's peak resident memory.
// BM_PeakMemory: only with NALTO_DIARIZATION_BENCH_MEMORY=1 and run alone
// (--benchmark_filter=BM_PeakMemory): a generated recording of two hours (or
// NALTO_DIARIZATION_BENCH_SECONDS) diarized for peak_rss_mb (goal ≤ 1536 for two hours).
//
//   NALTO_DIARIZATION_BENCH_SECONDS   length of the recording (1200; the smoke run is short)
//   NALTO_DIARIZATION_BENCH_THREADS   threads (the processors this process may run on, as the app uses)
//   NALTO_DIARIZATION_BENCH_WINDOWS   windows of the embedding comparison (16)
#include "platform/speech/diarizer.h"

#include "bench_env.h"
#include "gguf_models.h"

#include <benchmark/benchmark.h>

#include <immintrin.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <thread>
#include <vector>

using namespace platform::speech::diarization;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int sampleRate = 16000;
constexpr std::size_t windowSamples = 10 * sampleRate;
constexpr std::size_t windowsPerPass = 4; // as EmbeddingModel computes them

int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::vector<float> readFloats(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// Two espeak-ng voices taking turns with half-second pauses, repeated to `length` seconds of 16 kHz mono.
std::vector<float> twoVoices(const std::filesystem::path& dir, int length)
{
    const struct {
        const char* voice;
        const char* text;
    } turns[] = {
        {"en-us+m3", "Good morning everyone, thanks for joining the call about the budget for next year."},
        {"en-us+f4", "Thanks. I looked at the numbers yesterday and they look better than we expected."},
        {"en-us+m3", "Great, then let us move on to the hiring plan for the next quarter and the open roles."},
        {"en-us+f4", "Sure. We want two more engineers and one designer before the summer, if the budget holds."},
    };
    std::vector<float> once;
    for (std::size_t i = 0; i < std::size(turns); ++i) {
        const std::string wav = (dir / ("turn" + std::to_string(i) + ".wav")).string();
        const std::string raw = (dir / ("turn" + std::to_string(i) + ".f32")).string();
        if (!std::filesystem::exists(raw) &&
            (!benchenv::runQuietly({"espeak-ng", "-v", turns[i].voice, "-w", wav, turns[i].text}) ||
             !benchenv::runQuietly({"sox", wav, "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", "-t",
                                    "raw", raw}))) {
            return {};
        }
        const std::vector<float> spoken = readFloats(raw);
        once.insert(once.end(), spoken.begin(), spoken.end());
        once.insert(once.end(), sampleRate / 2, 0.0F);
    }
    if (once.empty()) {
        return {};
    }
    std::vector<float> samples;
    samples.reserve(std::size_t(length) * sampleRate);
    while (samples.size() < std::size_t(length) * sampleRate) {
        const std::size_t take = std::min(once.size(), std::size_t(length) * sampleRate - samples.size());
        samples.insert(samples.end(), once.begin(), once.begin() + std::ptrdiff_t(take));
    }
    return samples;
}

struct Networks {
    SegmentationModel segmentation;
    EmbeddingModel embedding;
};

std::optional<Networks> networks(const std::filesystem::path& dir)
{
    const std::string segmentationPath = (dir / "segmentation.gguf").string();
    const std::string embeddingPath = (dir / "embedding.gguf").string();
    // Seed 2 draws a classifier whose leading class has a speaker, so every window's voices are embedded.
    if (!testsupport::writeSegmentationModel(segmentationPath, testsupport::SegmentationShape::realSize(), 2) ||
        !testsupport::writeEmbeddingModel(embeddingPath, testsupport::EmbeddingShape::realSize())) {
        return std::nullopt;
    }
    auto segmentation = SegmentationModel::load(segmentationPath);
    auto embedding = EmbeddingModel::load(embeddingPath);
    if (!segmentation.ok() || !embedding.ok()) {
        return std::nullopt;
    }
    return Networks{std::move(segmentation).value(), std::move(embedding).value()};
}

// The multiply-adds of the embedding network's convolutions on one window of `frames` filter-bank frames
// (WeSpeaker ResNet34: 32 base channels, blocks 3, 4, 6, 3, 80 bins); the pooling and the last layer add
// well under a thousandth.
double embeddingMacs(std::int64_t frames)
{
    std::int64_t width = frames, height = 80, channels = 32;
    double macs = double(width * height) * channels * 9; // the stem, 1 → 32 channels
    const int blocks[] = {3, 4, 6, 3};
    for (int stage = 0; stage < 4; ++stage) {
        for (int block = 0; block < blocks[stage]; ++block) {
            const std::int64_t in = channels;
            if (block == 0 && stage > 0) {
                channels *= 2;
                width = (width + 1) / 2;
                height = (height + 1) / 2;
                macs += double(width * height) * channels * in; // the 1×1 shortcut
            }
            macs += double(width * height) * channels * (in * 9 + channels * 9);
        }
    }
    return macs;
}

// Independent chains of 8-wide FMAs: twelve keep both FMA units of a core busy through their latency.
__attribute__((target("avx2,fma"))) double fmaChains(long rounds)
{
    __m256 acc[12];
    for (int i = 0; i < 12; ++i) {
        acc[i] = _mm256_set1_ps(float(i));
    }
    const __m256 a = _mm256_set1_ps(0.999999F), b = _mm256_set1_ps(1e-7F);
    for (long r = 0; r < rounds; ++r) {
        for (auto& value : acc) {
            value = _mm256_fmadd_ps(value, a, b);
        }
        __asm__ volatile("" : "+x"(acc[0]), "+x"(acc[1]), "+x"(acc[2]), "+x"(acc[3]), "+x"(acc[4]), "+x"(acc[5]));
    }
    float sum = 0;
    for (const auto& value : acc) {
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, value);
        sum += lanes[0];
    }
    return sum;
}

// The single-precision FMA peak of `threads` threads at once, in billions of multiply-adds per second:
// each thread runs blocks of chains for a quarter of a second.
double fmaPeakGmacs(int threads)
{
    constexpr long rounds = 1'000'000;
    std::vector<std::thread> workers;
    std::vector<double> sink(static_cast<std::size_t>(threads));
    std::vector<long> blocks(static_cast<std::size_t>(threads));
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const auto i = static_cast<std::size_t>(t);
            while (Clock::now() - start < std::chrono::milliseconds(250)) {
                sink[i] += fmaChains(rounds);
                ++blocks[i];
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    benchmark::DoNotOptimize(sink);
    long total = 0;
    for (long count : blocks) {
        total += count;
    }
    return double(total) * rounds * 12 * 8 / seconds(Clock::now() - start) / 1e9;
}

// PyTorch's seconds for the windows in `path`, or a negative number when it cannot run.
double torchSeconds(const std::filesystem::path& dir, const std::filesystem::path& windows, int threads)
{
    const std::string output = (dir / "torch.txt").string();
    if (!benchenv::runWritingTo({"/usr/bin/python3", NALTO_DIARIZATION_TORCH, NALTO_DIARIZATION_REFERENCE,
                                 windows.string(), std::to_string(windowSamples), std::to_string(windowsPerPass),
                                 std::to_string(threads)},
                                output.c_str())) {
        return -1;
    }
    std::ifstream in(output);
    double value = -1;
    in >> value;
    return value;
}

void BM_DiarizeTrack(benchmark::State& state)
{
    const int length = benchenv::number("NALTO_DIARIZATION_BENCH_SECONDS", 1200);
    const int threads = benchenv::number("NALTO_DIARIZATION_BENCH_THREADS", processors());
    const std::filesystem::path dir = NALTO_BENCH_DATA_DIR;
    std::filesystem::create_directories(dir);
    auto nets = networks(dir);
    if (!nets) {
        state.SkipWithError("the networks could not be written or loaded");
        return;
    }
    const std::vector<float> samples = twoVoices(dir, length);
    if (samples.empty()) {
        state.SkipWithError("espeak-ng or sox could not make the recording");
        return;
    }
    std::size_t segments = 0;
    for (auto _ : state) {
        auto result = diarize(nets->segmentation, nets->embedding, samples, threads);
        if (!result.ok()) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        segments = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["audio_seconds"] = length;
    state.counters["threads"] = threads;
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["times_real_time"] =
        benchmark::Counter(double(length) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_mb"] = peakRssMb();

    // The embedding network alone on whole windows of the recording, one voice over all frames each.
    const std::size_t count = std::min<std::size_t>(
        static_cast<std::size_t>(benchenv::number("NALTO_DIARIZATION_BENCH_WINDOWS", 16)), samples.size() / windowSamples);
    std::vector<EmbeddingWindow> windows;
    const auto frames = static_cast<std::size_t>(nets->segmentation.framesPerWindow());
    for (std::size_t i = 0; i < count; ++i) {
        windows.push_back({std::span(samples).subspan(i * windowSamples, windowSamples), {std::vector<float>(frames, 1.0F)}});
    }
    // The peak just before and just after: the processor's clock follows the load of the whole machine,
    // and the higher of the two keeps the share on the safe side.
    const double peakBefore = fmaPeakGmacs(threads);
    const auto start = Clock::now();
    auto embedded = nets->embedding.embeddings(windows, threads);
    const double ours = seconds(Clock::now() - start);
    if (!embedded.ok()) {
        state.SkipWithError(embedded.error().message.c_str());
        return;
    }
    const double macs = double(count) * embeddingMacs(1 + (std::int64_t(windowSamples) - 400) / 160);
    const double peak = std::max(peakBefore, fmaPeakGmacs(threads));
    state.counters["embedding_gmacs"] = macs / ours / 1e9;
    state.counters["fma_peak_gmacs"] = peak;
    state.counters["peak_share"] = macs / ours / 1e9 / peak;

    const std::filesystem::path windowFile = dir / "windows.f32";
    std::ofstream(windowFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(count * windowSamples * sizeof(float)));
    const double torch = torchSeconds(dir, windowFile, threads);
    state.counters["pytorch_gmacs"] = torch > 0 ? macs / torch / 1e9 : 0.0;
    state.counters["torch_ratio"] = torch > 0 ? torch / ours : 0.0;
}
BENCHMARK(BM_DiarizeTrack)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_PeakMemory(benchmark::State& state)
{
    if (benchenv::number("NALTO_DIARIZATION_BENCH_MEMORY", 0) == 0) {
        for (auto _ : state) {
        }
        state.SetLabel("not measured: set NALTO_DIARIZATION_BENCH_MEMORY=1 and run it alone");
        return;
    }
    const int length = benchenv::number("NALTO_DIARIZATION_BENCH_SECONDS", 7200);
    const int threads = benchenv::number("NALTO_DIARIZATION_BENCH_THREADS", processors());
    const std::filesystem::path dir = NALTO_BENCH_DATA_DIR;
    std::filesystem::create_directories(dir);
    auto nets = networks(dir);
    const std::vector<float> samples = nets ? twoVoices(dir, length) : std::vector<float>{};
    if (samples.empty()) {
        state.SkipWithError("the networks or the recording could not be made");
        return;
    }
    for (auto _ : state) {
        auto result = diarize(nets->segmentation, nets->embedding, samples, threads);
        if (!result.ok()) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["audio_seconds"] = length;
    state.counters["times_real_time"] =
        benchmark::Counter(double(length) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
