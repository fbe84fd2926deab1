// The Parakeet engine and the voice gate, over a Parakeet model with random weights in the real
// model's dimensions (1024 wide, 24 layers; about 1.2 GB, written once into the build folder) and a
// random-weight Silero voice model. The goals:
//
//   DecodeAFile           decoding a 10-minute file through ParakeetTranscriber (the remote track's
//                         instance: read, windows of 50 s, runs, segments, cleaning) at most 1.05 ×
//                         the engine's own decode of the same samples in one call.
//                         Reported: layer_s, engine_s, ratio (goal ≤ 1.05).
//   RemoteTrackMemory     a two-hour remote track needs at most its 16 kHz samples + 400 MB beyond the
//                         loaded model. Reported: samples_MB, peak_growth_MB (the peak resident size
//                         during the call above the resident size before it), over_samples_MB (goal ≤ 400).
//   KeepVoicedOneHour     keepVoiced over a one-hour mic track's segments at least 1,000 × real time.
//                         Reported: x_real_time.
//   DetectorOneHour       the voice detector over the same hour, for comparison (the detector's own
//                         time, not part of the goal). Reported: x_real_time.
//
// Random weights decode nonsense, so this measures our handling around the engine, not the real
// model's speed or accuracy. Measure in a Release build without sanitizers on an otherwise idle machine.
// NALTO_PARAKEET_BENCH_SECONDS (600), NALTO_PARAKEET_BENCH_REMOTE_SECONDS (7200) and
// NALTO_PARAKEET_BENCH_DETECTOR_SECONDS (3600) change the lengths; NALTO_BENCH_SMALL=1 (the smoke run)
// uses the tiny model and seconds of audio.

#include "nalto/transcription/parakeet_transcriber.h"
#include "nalto/transcription/voice_gate.h"

#include "speech_model_files.h"

#include "bench_env.h"

#include "nalto/files/speech_audio.h"

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool small()
{
    const char* value = std::getenv("NALTO_BENCH_SMALL");
    return value != nullptr && std::string(value) == "1";
}

int envInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

fs::path dataDir()
{
    fs::path dir = fs::path(NALTO_BENCH_DATA_DIR);
    fs::create_directories(dir);
    return dir;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Half a second of tone under light noise in every second, then faint noise.
float burstSample(std::size_t i, std::mt19937& random)
{
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const bool tone = (i % 16000) < 8000;
    return (tone ? 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * float(i % 16000) / 16000.0f) : 0.0f) +
           (tone ? 0.05f : 0.005f) * noise(random);
}

// A 16 kHz mono float WAV of `length` seconds, written a second at a time (made once).
std::string soundFile(int length)
{
    const fs::path path = dataDir() / ("bursts-" + std::to_string(length) + "s.wav");
    if (fs::exists(path))
        return path.string();
    const fs::path partial = path.string() + ".partial";
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(partial.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error(sf_strerror(nullptr));
    std::mt19937 random(7);
    std::vector<float> block(16000);
    for (std::size_t second = 0; second < std::size_t(length); ++second) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = burstSample(second * 16000 + i, random);
        sf_writef_float(file, block.data(), sf_count_t(block.size()));
    }
    sf_close(file);
    fs::rename(partial, path);
    return path.string();
}

// The Parakeet model of the run's size, written once.
std::string parakeetModel()
{
    const bool tiny = small();
    const fs::path path = dataDir() / (tiny ? "parakeet-tiny.bin" : "parakeet-real-dims.bin");
    if (!fs::exists(path)) {
        const fs::path partial = path.string() + ".partial";
        testsupport::writeParakeetModel(partial.string(), tiny ? testsupport::ParakeetDimensions::tiny()
                                                              : testsupport::ParakeetDimensions::real());
        fs::rename(partial, path);
    }
    return path.string();
}

std::shared_ptr<const platform::speech::ParakeetModel> loadParakeet()
{
    auto loaded = platform::speech::ParakeetModel::load(parakeetModel());
    if (!loaded)
        throw std::runtime_error(loaded.error().message);
    return std::make_shared<const platform::speech::ParakeetModel>(std::move(loaded).value());
}

ParakeetTranscriber remoteTranscriber(const std::shared_ptr<const platform::speech::ParakeetModel>& model)
{
    return ParakeetTranscriber(
        [decode = ParakeetTranscriber::decoding(model)](std::stop_token) -> brisko::Result<ParakeetTranscriber::Decode, ParakeetModels::LoadError> {
            return decode;
        },
        false, {});
}

void DecodeAFile(benchmark::State& state)
{
    const int length = small() ? 20 : envInt("NALTO_PARAKEET_BENCH_SECONDS", 600);
    const std::string path = soundFile(length);
    const auto model = loadParakeet();
    ParakeetTranscriber transcriber = remoteTranscriber(model);
    const auto samples = SpeechAudio::read(QFile::decodeName(path.c_str()));
    if (!samples) {
        state.SkipWithError(qPrintable(samples.error().description()));
        return;
    }
    const Locale english(QStringLiteral("en-US"));
    double layer = 0;
    double engine = 0;
    for (auto _ : state) {
        const auto layerStart = Clock::now();
        const auto segments = transcriber.transcribe(QFile::decodeName(path.c_str()), english, {});
        layer = seconds(Clock::now() - layerStart);
        if (!segments) {
            state.SkipWithError(qPrintable(segments.error().description()));
            return;
        }
        const auto engineStart = Clock::now();
        const auto tokens = model->transcribe(*samples, ParakeetModels::engineThreads(), {});
        engine = seconds(Clock::now() - engineStart);
        if (!tokens) {
            state.SkipWithError(tokens.error().message.c_str());
            return;
        }
        state.SetIterationTime(layer);
    }
    state.counters["layer_s"] = layer;
    state.counters["engine_s"] = engine;
    state.counters["ratio"] = layer / engine;
    state.counters["audio_s"] = double(length);
}
BENCHMARK(DecodeAFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void RemoteTrackMemory(benchmark::State& state)
{
    const int length = small() ? 20 : envInt("NALTO_PARAKEET_BENCH_REMOTE_SECONDS", 7200);
    const std::string path = soundFile(length);
    const auto model = loadParakeet();
    ParakeetTranscriber transcriber = remoteTranscriber(model);
    const Locale english(QStringLiteral("en-US"));
    double growth = 0;
    for (auto _ : state) {
        benchenv::resetPeakResident();
        const double before = benchenv::processMemory("self", "VmRSS");
        const auto segments = transcriber.transcribe(QFile::decodeName(path.c_str()), english, {});
        if (!segments) {
            state.SkipWithError(qPrintable(segments.error().description()));
            return;
        }
        growth = benchenv::processMemory("self", "VmHWM") - before;
        benchmark::DoNotOptimize(segments->size());
    }
    const double samplesBytes = double(length) * 16000 * sizeof(float);
    state.counters["samples_MB"] = samplesBytes / 1e6;
    state.counters["peak_growth_MB"] = growth / 1e6;
    state.counters["over_samples_MB"] = (growth - samplesBytes) / 1e6;
}
BENCHMARK(RemoteTrackMemory)->Iterations(1)->Unit(benchmark::kSecond);

// A mic track of an hour: a segment of 1.5 s every 2.5 s, chunk probabilities of voice in every other
// second.
void KeepVoicedOneHour(benchmark::State& state)
{
    constexpr double hour = 3600;
    std::vector<RawSegment> segments;
    for (double start = 0; start + 1.5 < hour; start += 2.5)
        segments.push_back(RawSegment{start, start + 1.5, QStringLiteral("words heard"), std::nullopt, 0.9, {}});
    std::vector<float> chunks(std::size_t(std::ceil(hour / VoiceGate::chunkSeconds)));
    std::mt19937 random(3);
    std::uniform_real_distribution<float> low(0.0f, 0.29f);
    for (std::size_t i = 0; i < chunks.size(); ++i)
        chunks[i] = (std::size_t(double(i) * VoiceGate::chunkSeconds) % 7 == 0) ? 0.8f : low(random);
    for (auto _ : state)
        benchmark::DoNotOptimize(VoiceGate::keepVoiced(segments, chunks, VoiceGate::chunkSeconds));
    state.counters["segments"] = double(segments.size());
    state.counters["x_real_time"] =
        benchmark::Counter(hour * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(KeepVoicedOneHour)->Unit(benchmark::kMillisecond);

void DetectorOneHour(benchmark::State& state)
{
    const int length = small() ? 10 : envInt("NALTO_PARAKEET_BENCH_DETECTOR_SECONDS", 3600);
    const fs::path model = dataDir() / "silero.bin";
    if (!fs::exists(model))
        testsupport::writeSileroVadModel(model.string());
    auto detect = VoiceGate::engineDetector()(model.string());
    if (!detect) {
        state.SkipWithError(detect.error().message.c_str());
        return;
    }
    std::mt19937 random(7);
    std::vector<float> samples(std::size_t(length) * 16000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = burstSample(i, random);
    for (auto _ : state) {
        const auto windows = (*detect)(samples, {});
        if (!windows) {
            state.SkipWithError(windows.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(VoiceGate::chunkProbabilities(*windows));
    }
    state.counters["x_real_time"] =
        benchmark::Counter(double(length) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DetectorOneHour)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
