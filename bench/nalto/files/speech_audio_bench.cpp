// Reading a one-hour two-track recording as 16 kHz mono float, the way transcription takes it:
// the two 48 kHz float CAF files the recorder writes (mic mono, remote stereo), plain as they are
// right after the recording and sealed as they are kept afterwards. `x_real_time` is the
// recording's length over the time taken for both tracks (goal: at least 300).
//
// The files are made once in the build folder (about 2 GB plain and as much sealed) and reused by
// later runs. NALTO_SPEECH_AUDIO_BENCH_SECONDS sets the recording's length (3600 by default).
#include "nalto/files/audio_seal.h"
#include "nalto/files/sound_file.h"
#include "nalto/files/speech_audio.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 48000;

int recordingSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariable("NALTO_SPEECH_AUDIO_BENCH_SECONDS").toInt(&ok);
    return ok && s > 0 ? s : 3600;
}

AudioSeal::Key benchKey()
{
    AudioSeal::Key key;
    for (int i = 0; i < 32; ++i)
        key.bytes[size_t(i)] = static_cast<unsigned char>(i * 5 + 3);
    return key;
}

// One second of something like speech in a room: a few tones whose loudness wanders, and noise.
std::vector<float> second(int channels, int index)
{
    std::mt19937 noise(uint32_t(index * 7 + channels));
    std::normal_distribution<float> hiss(0.0f, 0.02f);
    std::vector<float> frames(size_t(kRate) * size_t(channels));
    for (int f = 0; f < kRate; ++f) {
        const double t = index + double(f) / kRate;
        const double voice = 0.3 * std::sin(2 * std::numbers::pi * 180 * t) * (0.5 + 0.5 * std::sin(t * 3.1)) +
                             0.1 * std::sin(2 * std::numbers::pi * 1230 * t) + 0.05 * std::sin(2 * std::numbers::pi * 3400 * t);
        for (int c = 0; c < channels; ++c)
            frames[size_t(f) * size_t(channels) + size_t(c)] = float(voice * (c == 0 ? 1.0 : 0.8)) + hiss(noise);
    }
    return frames;
}

bool complete(const QString& path, int channels, int seconds)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return false;
    sf_close(file);
    return info.samplerate == kRate && info.channels == channels && info.frames == sf_count_t(kRate) * seconds;
}

// The track as the recorder leaves it, made through a working file when it is not there yet.
QString plainTrack(const QString& name, int channels, int seconds)
{
    const QString folder = QStringLiteral(NALTO_BENCH_DATA_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/%1-%2s.caf").arg(name).arg(seconds);
    if (complete(path, channels, seconds))
        return path;
    const QString working = path + QStringLiteral(".partial");
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(working).constData(), SFM_WRITE, &info);
    if (!file)
        return {};
    // Sixty different seconds, over and over.
    std::vector<std::vector<float>> seconds60;
    for (int i = 0; i < std::min(seconds, 60); ++i)
        seconds60.push_back(second(channels, i));
    for (int s = 0; s < seconds; ++s)
        sf_writef_float(file, seconds60[size_t(s) % seconds60.size()].data(), kRate);
    sf_close(file);
    QFile::remove(path);
    return QFile::rename(working, path) ? path : QString();
}

QString sealedTrack(const QString& plain)
{
    QString sealed = plain;
    sealed.replace(QStringLiteral(".caf"), QStringLiteral(".nlta"));
    if (SoundFile::openSealed(sealed, benchKey()).ok())
        return sealed;
    return AudioSeal::sealFile(plain, sealed, benchKey(), AudioSeal::standardChunkSize).ok() ? sealed : QString();
}

void ReadTwoTracksAt16kHz(benchmark::State& state, bool sealed)
{
    const int seconds = recordingSeconds();
    QString tracks[] = {plainTrack(QStringLiteral("mic"), 1, seconds), plainTrack(QStringLiteral("remote"), 2, seconds)};
    for (QString& track : tracks) {
        if (!track.isEmpty() && sealed)
            track = sealedTrack(track);
        if (track.isEmpty()) {
            state.SkipWithError("The recording could not be made in the build folder.");
            return;
        }
    }
    qint64 samples = 0;
    double elapsed = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        samples = 0;
        for (const QString& track : tracks) {
            auto file = sealed ? SoundFile::openSealed(track, benchKey()) : SoundFile::open(track);
            if (!file) {
                state.SkipWithError(qPrintable(file.error().description()));
                return;
            }
            const auto read = SpeechAudio::read(**file);
            if (!read) {
                state.SkipWithError(qPrintable(read.error().description()));
                return;
            }
            samples += qint64(read->size());
            benchmark::DoNotOptimize(read->data());
        }
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    if (samples != qint64(seconds) * 16000 * 2)
        state.SkipWithError("A track came out at the wrong length.");
    state.counters["x_real_time"] = double(seconds) * double(state.iterations()) / elapsed;
}

void PlainRecording(benchmark::State& state)
{
    ReadTwoTracksAt16kHz(state, false);
}

void SealedRecording(benchmark::State& state)
{
    ReadTwoTracksAt16kHz(state, true);
}

} // namespace

BENCHMARK(PlainRecording)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SealedRecording)->Unit(benchmark::kMillisecond)->UseRealTime();
