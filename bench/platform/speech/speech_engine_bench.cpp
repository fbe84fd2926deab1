// Our Whisper layer against whisper-cli, the engine's own command-line transcriber, on the same
// file, model, language and thread count. The goal: our layer's wall time at most 1.05 × whisper-cli's.
//
// The audio is ten minutes of espeak-ng speech at 16 kHz (made once into the build folder, beside the
// model); the model has random weights in the published dimensions of Whisper base (512 wide, 6 + 6
// layers, the 51865-word multilingual vocabulary). Both sides load the model and transcribe the file in
// English with five beams and token timestamps, and must give the same text; whisper-cli's time also
// holds its process start, the reading of the file and the writing of its outputs, ours the loading of
// the model. Reported per run:
//
//   layer_s        our layer: WhisperModel::load and transcribe
//   whisper_cli_s  whisper-cli as a subprocess
//   ratio          layer_s / whisper_cli_s (goal ≤ 1.05)
//
// Random weights decode nonsense, and how long a window's decoding runs depends on what the model
// predicts, so the real model's speed, and any accuracy at all, cannot be measured here: this compares
// the two ways of driving the same engine on the same work. whisper-cli is built on request:
//   cmake --build <build> --target speech_engine_bench_run
// builds it and the bench and runs the bench. Measure in a Release build without sanitizers: the
// address sanitizer's bookkeeping of every thread the engine starts is paid by our side only.
// NALTO_SPEECH_BENCH_SECONDS (600) and NALTO_SPEECH_BENCH_THREADS (4) change the audio length and the
// threads. The engine's worker threads wait for each other by spinning, so a machine busy with other
// work slows both sides unevenly: measure on an otherwise idle machine.

#include "platform/speech/speech_engine.h"

#include "whisper_model_writer.h"

#include "bench_env.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The samples of a 16-bit mono WAV file as floats, scaled as whisper-cli's reader scales them.
std::optional<std::vector<float>> readWav(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    char riff[12] = {};
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    bool pcm16Mono = false;
    char header[8];
    while (in.read(header, 8)) {
        std::uint32_t size = 0;
        std::memcpy(&size, header + 4, 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            std::vector<char> format(size);
            in.read(format.data(), size);
            std::uint16_t tag = 0, channels = 0, bits = 0;
            std::uint32_t rate = 0;
            std::memcpy(&tag, format.data(), 2);
            std::memcpy(&channels, format.data() + 2, 2);
            std::memcpy(&rate, format.data() + 4, 4);
            std::memcpy(&bits, format.data() + 14, 2);
            pcm16Mono = tag == 1 && channels == 1 && rate == 16000 && bits == 16;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!pcm16Mono) {
                return std::nullopt;
            }
            std::vector<std::int16_t> pcm(size / 2);
            in.read(reinterpret_cast<char*>(pcm.data()), std::streamsize(pcm.size() * 2));
            std::vector<float> samples(pcm.size());
            for (std::size_t i = 0; i < pcm.size(); ++i) {
                samples[i] = float(pcm[i]) / 32768.0f;
            }
            return samples;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return std::nullopt;
}

const char* const kText =
    "Good morning everyone, and thank you for joining the quarterly planning meeting. "
    "First we will review the budget for the spring, then the hiring plan, and last the launch dates. "
    "The design team finished the new onboarding screens on Tuesday, and the first tests with customers "
    "went well. Two questions came up: whether the export should keep the speaker names, and how long the "
    "recordings stay on the laptop before they are deleted. Maria will write down both answers and send "
    "them around by Friday. Next, the support numbers: tickets are down by a fifth since the last release, "
    "mostly because the microphone check now explains what went wrong. Please keep the notes short and "
    "put every decision at the top, so that people who missed the call can catch up in a minute.";

struct Inputs {
    fs::path wav;
    fs::path model;
    std::vector<float> samples;
    std::string problem;
};

// The audio and the model, made once into the build folder and reused by later runs.
const Inputs& inputs()
{
    static const Inputs made = [] {
        Inputs in;
        const int seconds = benchenv::number("NALTO_SPEECH_BENCH_SECONDS", 600);
        const fs::path dir = NALTO_BENCH_DATA_DIR;
        fs::create_directories(dir);
        in.wav = dir / ("speech-" + std::to_string(seconds) + "s.wav");
        in.model = dir / "ggml-base-random.bin";
        if (!fs::exists(in.wav)) {
            if (!benchenv::writeSpeech(in.wav.string(), "en-us", kText, seconds / 30 + 1, seconds)) {
                in.problem = "espeak-ng or sox could not make the audio (tools/install-deps installs them)";
                return in;
            }
        }
        if (!fs::exists(in.model)) {
            const auto written = testsupport::writeWhisperModel(in.model.string(), *testsupport::WhisperModelSize::named("base"), 1);
            if (!written.ok()) {
                in.problem = written.error();
                return in;
            }
        }
        auto samples = readWav(in.wav);
        if (!samples) {
            in.problem = "the audio " + in.wav.string() + " is not 16 kHz mono 16-bit";
            return in;
        }
        in.samples = std::move(*samples);
        return in;
    }();
    return made;
}

void OurLayerAgainstWhisperCli(benchmark::State& state)
{
    const Inputs& in = inputs();
    if (!in.problem.empty()) {
        state.SkipWithError(in.problem.c_str());
        return;
    }
    if (!fs::exists(NALTO_WHISPER_CLI)) {
        state.SkipWithError("whisper-cli is not built; build the speech_engine_bench_run target, which builds and runs it");
        return;
    }
    const int threads = benchenv::number("NALTO_SPEECH_BENCH_THREADS", 4);
    const fs::path output = fs::path(NALTO_BENCH_DATA_DIR) / "whisper-cli-out";

    double layerSeconds = 0;
    double cliSeconds = 0;
    for (auto _ : state) {
        // The same work as ours: English, five beams with best-of-five fallback, token timestamps
        // (which its full JSON output turns on), and flash attention on, its default, as our layer
        // loads the model.
        const auto cliStart = Clock::now();
        const bool cliRan = benchenv::runQuietly({NALTO_WHISPER_CLI, "-m", in.model.string(), "-f", in.wav.string(), "-l", "en", "-t", std::to_string(threads),
                                 "-bs", "5", "-bo", "5", "-ojf", "-otxt", "-of", output.string(), "-np"});
        const double cli = std::chrono::duration<double>(Clock::now() - cliStart).count();
        if (!cliRan) {
            state.SkipWithError("whisper-cli failed");
            return;
        }

        const auto layerStart = Clock::now();
        auto model = platform::speech::WhisperModel::load(in.model.string());
        if (!model.ok()) {
            state.SkipWithError(model.error().message.c_str());
            return;
        }
        platform::speech::TranscribeOptions options;
        options.language = "en";
        options.threads = threads;
        auto transcript = model->transcribe(in.samples, options);
        const double layer = std::chrono::duration<double>(Clock::now() - layerStart).count();
        if (!transcript.ok()) {
            state.SkipWithError(transcript.error().message.c_str());
            return;
        }
        // The same work gives the same text: whisper-cli writes each segment's text on a line.
        std::string ours;
        for (const auto& segment : transcript->segments) {
            ours += segment.text + "\n";
        }
        std::ifstream cliText(output.string() + ".txt", std::ios::binary);
        const std::string theirs{std::istreambuf_iterator<char>(cliText), std::istreambuf_iterator<char>()};
        if (ours != theirs) {
            state.SkipWithError("whisper-cli's transcript differs from ours, so the two did not do the same work");
            return;
        }

        state.SetIterationTime(layer);
        layerSeconds += layer;
        cliSeconds += cli;
    }
    const double runs = double(state.iterations());
    state.counters["layer_s"] = layerSeconds / runs;
    state.counters["whisper_cli_s"] = cliSeconds / runs;
    state.counters["ratio"] = layerSeconds / cliSeconds;
    state.counters["audio_s"] = double(in.samples.size()) / 16000;
}

BENCHMARK(OurLayerAgainstWhisperCli)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
