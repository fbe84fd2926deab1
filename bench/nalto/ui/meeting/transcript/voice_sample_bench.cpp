// Pressing a speaker's play button: from the press to the first frame of the sample at the sink
// (goal: p50 under 100 ms), and the part of it spent on the main thread, which reads, unseals and
// decodes an 8-s sample with the key already read and starts the stream (goal: under 5 ms); and how
// long after a short sample's last frame at the sink the player reports the end (goal: within 0.1 s,
// its poll's interval). Runs on a private PipeWire with a null sink whose monitor is recorded.
#include "nalto/ui/meeting/page/speakers_card.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/session_audio.h"
#include "nalto/ui/meeting/transcript/sound_output.h"
#include "nalto/ui/meeting/transcript/transcript_player.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/pipewire_connection.h"

#include "bench_env.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

using platform::audio::hostSeconds;

const QString sinkName = QStringLiteral("bench-sample-sink");
const QString label = QStringLiteral("Speaker 1");

// Runs the event loop until `done` or the time is up.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer took;
    took.start();
    while (!done()) {
        if (took.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The null sink with its monitor recorded, and a sealed sample of a tone where the card reads it.
struct SampleAtSink {
    QString error; // why the bench cannot run; empty when it can
    QUuid meeting = QUuid::createUuid();
    SessionAudio::KeyProvider key;
    std::unique_ptr<platform::audio::PipeWireConnection> connection;
    std::unique_ptr<platform::audio::CaptureStream> monitor;
    std::atomic<double> firstLoud{0}; // host time of the first loud frame since the last reset
    std::atomic<double> lastLoud{0};

    explicit SampleAtSink(double seconds)
    {
        if (const auto& pw = testsupport::pipewire(); !pw.ready) {
            error = pw.message;
            return;
        }
        testsupport::runCommand("pw-cli", {"create-node", "adapter",
                                           QStringLiteral("{ factory.name=support.null-audio-sink node.name=%1 "
                                                          "media.class=Audio/Sink object.linger=1 audio.position=[FL FR] }")
                                               .arg(sinkName)});
        if (!waitUntil([] {
                QString out;
                return testsupport::runCommand("pw-cli", {"ls", "Node"}, &out, 3000) == 0 && out.contains(sinkName);
            }, 10000)) {
            error = QStringLiteral("the null sink did not appear");
            return;
        }
        // The key is read once, before the presses.
        AudioSeal::Key k;
        for (size_t i = 0; i < k.bytes.size(); ++i)
            k.bytes[i] = static_cast<unsigned char>(i * 5 + 9);
        key = [k]() -> brisko::Result<AudioSeal::Key, KeyError> { return k; };
        std::vector<int16_t> samples(size_t(16000 * seconds));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(10000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
        const auto sealed = AudioSeal::seal(SessionAudio::wav(samples, 16000), k, AudioSeal::standardChunkSize);
        const QString path = SessionAudio::voiceSampleURL(meeting, label);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!sealed || !file.open(QIODevice::WriteOnly) || file.write(*sealed) != sealed->size()) {
            error = QStringLiteral("the sample could not be written");
            return;
        }
        auto connected = platform::audio::PipeWireConnection::connect(QStringLiteral("bench-sample-monitor"));
        if (!connected) {
            error = connected.error().text;
            return;
        }
        connection = std::move(*connected);
        platform::audio::CaptureStreamOptions options;
        options.name = QStringLiteral("bench sample monitor");
        options.target = sinkName;
        options.captureSink = true;
        platform::audio::CaptureStream::Handlers handlers;
        handlers.buffer = [this](const platform::audio::AudioBuffer& buffer, std::optional<double> host) {
            uint32_t stride = 1;
            const float* left = buffer.floatChannel(0, &stride);
            if (!left)
                return;
            const double at = host.value_or(hostSeconds());
            for (uint32_t f = 0; f < buffer.frameLength(); ++f)
                if (std::fabs(left[f * stride]) > 0.05f) {
                    // The buffer's cycle time and the frame's place in it.
                    const double frame = at + double(f) / buffer.format().sampleRate;
                    if (firstLoud.load() == 0)
                        firstLoud = frame;
                    lastLoud = frame;
                }
        };
        monitor = std::make_unique<platform::audio::CaptureStream>(*connection, options, handlers);
        if (!monitor->start())
            error = QStringLiteral("the monitor did not start");
    }
    ~SampleAtSink()
    {
        if (monitor)
            monitor->stop();
    }
};

nalto::ui::TranscriptPlayer::Loader loaderOf(const SampleAtSink& at, std::vector<double>* loading,
                                                     const double* pressed)
{
    return [&at, loading, pressed]() -> brisko::Result<std::optional<QByteArray>, QString> {
        auto bytes = nalto::ui::loadVoiceSample(at.meeting, label, at.key);
        if (loading)
            loading->push_back((hostSeconds() - *pressed) * 1000);
        return bytes;
    };
}

void PressToFirstFrameAtTheSink(benchmark::State& state)
{
    SampleAtSink at(SessionAudio::maxSampleSeconds);
    if (!at.error.isEmpty()) {
        state.SkipWithError(qPrintable(at.error));
        return;
    }
    nalto::ui::TranscriptPlayer player(nalto::ui::pipeWireSoundOutput(sinkName));
    const QString id = nalto::ui::voiceSampleID({label});
    std::vector<double> pressToSink;
    std::vector<double> onMain;
    std::vector<double> loading;
    double pressed = 0;
    const auto loader = loaderOf(at, &loading, &pressed);
    for (auto _ : state) {
        at.firstLoud = 0;
        pressed = hostSeconds();
        player.toggle(id, loader);
        const double returned = hostSeconds();
        if (player.playingID() != id) {
            state.SkipWithError("the sample did not play");
            break;
        }
        if (!waitUntil([&] { return at.firstLoud.load() != 0; }, 5000)) {
            state.SkipWithError("nothing reached the sink");
            break;
        }
        pressToSink.push_back((at.firstLoud.load() - pressed) * 1000);
        onMain.push_back((returned - pressed) * 1000);
        state.SetIterationTime(at.firstLoud.load() - pressed);
        player.stop();
        // Let the sink fall silent before the next press.
        const double stopped = hostSeconds();
        waitUntil([&] { return hostSeconds() > stopped + 0.2; }, 1000);
    }
    state.counters["press_to_sink_p50_ms"] = benchenv::percentile(pressToSink, 0.5);
    state.counters["press_to_sink_p90_ms"] = benchenv::percentile(pressToSink, 0.9);
    state.counters["main_thread_p50_ms"] = benchenv::percentile(onMain, 0.5);
    state.counters["main_thread_max_ms"] = benchenv::percentile(onMain, 1.0);
    // Of it, reading and unsealing the file; the rest is decoding and starting the stream.
    state.counters["read_unseal_p50_ms"] = benchenv::percentile(loading, 0.5);
}
BENCHMARK(PressToFirstFrameAtTheSink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void EndNoticedAfterTheLastFrame(benchmark::State& state)
{
    SampleAtSink at(0.5);
    if (!at.error.isEmpty()) {
        state.SkipWithError(qPrintable(at.error));
        return;
    }
    nalto::ui::TranscriptPlayer player(nalto::ui::pipeWireSoundOutput(sinkName));
    const QString id = nalto::ui::voiceSampleID({label});
    double cleared = 0;
    QObject::connect(&player, &nalto::ui::TranscriptPlayer::playingChanged, [&] {
        if (player.playingID().isEmpty())
            cleared = hostSeconds();
    });
    std::vector<double> lag;
    double pressed = 0;
    const auto loader = loaderOf(at, nullptr, &pressed);
    for (auto _ : state) {
        at.firstLoud = 0;
        cleared = 0;
        player.toggle(id, loader);
        if (!waitUntil([&] { return cleared != 0; }, 5000)) {
            state.SkipWithError("the end was never noticed");
            break;
        }
        lag.push_back((cleared - at.lastLoud.load()) * 1000);
        state.SetIterationTime(std::max(0.0, cleared - at.lastLoud.load()));
    }
    state.counters["end_noticed_p50_ms"] = benchenv::percentile(lag, 0.5);
    state.counters["end_noticed_max_ms"] = benchenv::percentile(lag, 1.0);
}
BENCHMARK(EndNoticedAfterTheLastFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
