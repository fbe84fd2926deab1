// Pressing a speaker's play button: from the press to the first frame of the sample at the sink
// (goal: p50 under 100 ms), and the part of it spent on the main thread, which reads, unseals and
// decodes an 8-s sample with the key already read and starts the stream (goal: under 5 ms). Runs on a
// private PipeWire with a null sink whose monitor is recorded.
#include "nalto/detail/page/speakers_card.h"
#include "nalto/files/audio_seal.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/session_audio.h"
#include "nalto/transcript/sound_output.h"
#include "nalto/transcript/transcript_player.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/pipewire_connection.h"

#include "bench_env.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>

namespace {

using platform::audio::hostSeconds;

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

void PressToFirstFrameAtTheSink(benchmark::State& state)
{
    const auto& pw = testsupport::pipewire();
    if (!pw.ready) {
        state.SkipWithError(qPrintable(pw.message));
        return;
    }
    const QString sink = QStringLiteral("bench-sample-sink");
    testsupport::runCommand("pw-cli", {"create-node", "adapter",
                                       QStringLiteral("{ factory.name=support.null-audio-sink node.name=%1 "
                                                      "media.class=Audio/Sink object.linger=1 audio.position=[FL FR] }")
                                           .arg(sink)});
    if (!waitUntil([&] {
            QString out;
            return testsupport::runCommand("pw-cli", {"ls", "Node"}, &out, 3000) == 0 && out.contains(sink);
        }, 10000)) {
        state.SkipWithError("the null sink did not appear");
        return;
    }

    // An 8-s sample sealed where the card reads it; the key is read once, before the presses.
    AudioSeal::Key key;
    for (size_t i = 0; i < key.bytes.size(); ++i)
        key.bytes[i] = static_cast<unsigned char>(i * 5 + 9);
    const QUuid meeting = QUuid::createUuid();
    const QString label = QStringLiteral("Speaker 1");
    std::vector<int16_t> samples(size_t(16000 * SessionAudio::maxSampleSeconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(10000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    const auto sealed = AudioSeal::seal(SessionAudio::wav(samples, 16000), key, AudioSeal::standardChunkSize);
    const QString path = SessionAudio::voiceSampleURL(meeting, label);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!sealed || !file.open(QIODevice::WriteOnly) || file.write(*sealed) != sealed->size()) {
        state.SkipWithError("the sample could not be written");
        return;
    }
    file.close();
    const SessionAudio::KeyProvider provider = [key]() -> brisko::Result<AudioSeal::Key, KeyError> { return key; };

    auto connection = platform::audio::PipeWireConnection::connect(QStringLiteral("bench-sample-monitor"));
    if (!connection) {
        state.SkipWithError(qPrintable(connection.error().text));
        return;
    }
    std::atomic<double> firstLoud{0};
    platform::audio::CaptureStreamOptions options;
    options.name = QStringLiteral("bench sample monitor");
    options.target = sink;
    options.captureSink = true;
    platform::audio::CaptureStream::Handlers handlers;
    handlers.buffer = [&firstLoud](const platform::audio::AudioBuffer& buffer, std::optional<double> host) {
        uint32_t stride = 1;
        const float* left = buffer.floatChannel(0, &stride);
        if (!left || firstLoud.load() != 0)
            return;
        for (uint32_t f = 0; f < buffer.frameLength(); ++f)
            if (std::fabs(left[f * stride]) > 0.05f) {
                // The buffer's cycle time, less the frames before the first loud one.
                firstLoud = host.value_or(hostSeconds()) + double(f) / buffer.format().sampleRate;
                return;
            }
    };
    platform::audio::CaptureStream monitor(*connection.value(), options, handlers);
    if (!monitor.start()) {
        state.SkipWithError("the monitor did not start");
        return;
    }

    nalto::transcript::TranscriptPlayer player(nalto::transcript::pipeWireSoundOutput(sink));
    const QString id = nalto::detail::voiceSampleID({label});
    std::vector<double> pressToSink;
    std::vector<double> onMain;
    std::vector<double> loading;
    for (auto _ : state) {
        firstLoud = 0;
        const double pressed = hostSeconds();
        player.toggle(id, [&]() -> brisko::Result<std::optional<QByteArray>, QString> {
            auto bytes = nalto::detail::loadVoiceSample(meeting, label, provider);
            loading.push_back((hostSeconds() - pressed) * 1000);
            return bytes;
        });
        const double returned = hostSeconds();
        if (player.playingID() != id) {
            state.SkipWithError("the sample did not play");
            break;
        }
        if (!waitUntil([&] { return firstLoud.load() != 0; }, 5000)) {
            state.SkipWithError("nothing reached the sink");
            break;
        }
        pressToSink.push_back((firstLoud.load() - pressed) * 1000);
        onMain.push_back((returned - pressed) * 1000);
        state.SetIterationTime(firstLoud.load() - pressed);
        player.stop();
        // Let the sink fall silent before the next press.
        const double stopped = hostSeconds();
        waitUntil([&] { return hostSeconds() > stopped + 0.2; }, 1000);
    }
    monitor.stop();
    state.counters["press_to_sink_p50_ms"] = benchenv::percentile(pressToSink, 0.5);
    state.counters["press_to_sink_p90_ms"] = benchenv::percentile(pressToSink, 0.9);
    state.counters["main_thread_p50_ms"] = benchenv::percentile(onMain, 0.5);
    state.counters["main_thread_max_ms"] = benchenv::percentile(onMain, 1.0);
    // Of it, reading and unsealing the file; the rest is decoding and starting the stream.
    state.counters["read_unseal_p50_ms"] = benchenv::percentile(loading, 0.5);
}
BENCHMARK(PressToFirstFrameAtTheSink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
