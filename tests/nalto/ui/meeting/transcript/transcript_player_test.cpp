// The voice-sample player over a scripted sound output: toggling, another piece stopping the first
// before its loader runs, failing loaders and undecodable bytes (logged), stopping when idle and the
// end of playback noticed by the poll. Then over PipeWire with a null sink whose monitor the test
// records: a sample sounds there, its end is noticed, a second toggle silences it at once, and no
// file is written meanwhile.

#include "nalto/ui/meeting/transcript/transcript_player.h"

#include "capture_fixture.h"
#include "log_capture.h"
#include "nalto/files/session_audio.h"
#include "nalto/ui/meeting/transcript/sound_output.h"
#include "platform/audio/capture_stream.h"
#include "platform/audio/pipewire_connection.h"
#include "services.h"
#include "test_env.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

using nalto::ui::Playback;
using nalto::ui::TranscriptPlayer;

namespace {

// What the scripted output was asked to do, and the pieces it plays.
struct Script {
    QStringList events;        // "play <bytes>", "stop <bytes>"
    bool finished = false;     // every piece started from now on reports its end at once
    QString refuse;            // bytes it cannot decode
};

class ScriptedPlayback final : public Playback {
public:
    ScriptedPlayback(Script& script, QByteArray bytes) : m_script(script), m_bytes(std::move(bytes))
    {
        m_script.events << QStringLiteral("play ") + QString::fromLatin1(m_bytes);
    }
    ~ScriptedPlayback() override { m_script.events << QStringLiteral("stop ") + QString::fromLatin1(m_bytes); }
    bool isPlaying() const override { return !m_script.finished; }

private:
    Script& m_script;
    QByteArray m_bytes;
};

nalto::ui::SoundOutput output(Script& script)
{
    return [&script](const QByteArray& bytes) -> brisko::Result<std::unique_ptr<Playback>, QString> {
        if (bytes == script.refuse.toLatin1())
            return brisko::fail(QStringLiteral("Format not recognised."));
        return std::unique_ptr<Playback>(new ScriptedPlayback(script, bytes));
    };
}

TranscriptPlayer::Loader bytes(const char* text, QStringList* calls = nullptr)
{
    return [text, calls]() -> brisko::Result<std::optional<QByteArray>, QString> {
        if (calls)
            *calls << QString::fromLatin1(text);
        return std::optional<QByteArray>(QByteArray(text));
    };
}

} // namespace

TEST(TranscriptPlayerTest, TogglingAPieceStopsItAndTogglingAgainPlaysItFromTheStart)
{
    Script script;
    TranscriptPlayer player(output(script));
    QSignalSpy changed(&player, &TranscriptPlayer::playingChanged);
    player.toggle(QStringLiteral("speaker:Speaker 1"), bytes("a"));
    EXPECT_EQ(player.playingID(), "speaker:Speaker 1");
    player.toggle(QStringLiteral("speaker:Speaker 1"), bytes("a"));
    EXPECT_TRUE(player.playingID().isEmpty());
    player.toggle(QStringLiteral("speaker:Speaker 1"), bytes("a"));
    EXPECT_EQ(player.playingID(), "speaker:Speaker 1");
    EXPECT_EQ(script.events, (QStringList{"play a", "stop a", "play a"}));
    EXPECT_EQ(changed.count(), 3);
}

TEST(TranscriptPlayerTest, AnotherPieceStopsTheFirstBeforeItsLoaderRuns)
{
    Script script;
    TranscriptPlayer player(output(script));
    player.toggle(QStringLiteral("one"), bytes("a"));
    const auto loader = [&]() -> brisko::Result<std::optional<QByteArray>, QString> {
        script.events << QStringLiteral("load b");
        return std::optional<QByteArray>(QByteArray("b"));
    };
    player.toggle(QStringLiteral("two"), loader);
    EXPECT_EQ(script.events, (QStringList{"play a", "stop a", "load b", "play b"}));
    EXPECT_EQ(player.playingID(), "two");

    // The next one fails to load: nothing plays afterwards, and the failure is logged.
    LogCapture log;
    player.toggle(QStringLiteral("three"), [] { return brisko::Result<std::optional<QByteArray>, QString>(
                                                     brisko::fail(QStringLiteral("The disk went away."))); });
    EXPECT_TRUE(player.playingID().isEmpty());
    EXPECT_EQ(script.events.last(), "stop b");
    EXPECT_EQ(log.count(QStringLiteral("Playback failed: The disk went away.")), 1);
}

TEST(TranscriptPlayerTest, FailuresLeaveThePlayerIdleAndOnlyPlaybackFailuresAreLogged)
{
    Script script;
    script.refuse = QStringLiteral("not audio");
    TranscriptPlayer player(output(script));
    QSignalSpy changed(&player, &TranscriptPlayer::playingChanged);
    LogCapture log;

    // Stopping while idle changes and logs nothing.
    player.stop();
    EXPECT_EQ(changed.count(), 0);

    // A loader with nothing to play: idle, and the player logs nothing of its own.
    player.toggle(QStringLiteral("missing"),
                  [] { return brisko::Result<std::optional<QByteArray>, QString>(std::nullopt); });
    EXPECT_TRUE(player.playingID().isEmpty());

    // Bytes the decoder refuses, also while another piece played.
    player.toggle(QStringLiteral("good"), bytes("a"));
    player.toggle(QStringLiteral("bad"), bytes("not audio"));
    EXPECT_TRUE(player.playingID().isEmpty());
    EXPECT_EQ(script.events, (QStringList{"play a", "stop a"}));
    EXPECT_EQ(log.messages(), (QStringList{"Playback failed: Format not recognised."}));
}

TEST(TranscriptPlayerTest, TheEndOfPlaybackIsNoticedByThePoll)
{
    Script script;
    TranscriptPlayer player(output(script));
    player.toggle(QStringLiteral("one"), bytes("a"));
    QSignalSpy changed(&player, &TranscriptPlayer::playingChanged);
    script.finished = true;
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(player.playingID().isEmpty());
    EXPECT_EQ(script.events, (QStringList{"play a", "stop a"}));
}

TEST(TranscriptPlayerTest, TheAppsOutputLogsBytesTheDecoderCannotRead)
{
    // Decoding comes before any sound server is asked, so this needs none.
    TranscriptPlayer player(nalto::ui::pipeWireSoundOutput());
    LogCapture log;
    player.toggle(QStringLiteral("speaker:Speaker 1"), [] {
        return brisko::Result<std::optional<QByteArray>, QString>(std::optional<QByteArray>(QByteArray("%PDF-1.7 no audio")));
    });
    EXPECT_TRUE(player.playingID().isEmpty());
    // libsndfile's own message.
    EXPECT_EQ(log.messages(), QStringList{"Playback failed: Format not recognised."});
}

namespace {

// A tone of `seconds` at 48 kHz as the bytes of a mono 16-bit WAV, as voice samples are stored.
QByteArray toneWav(double seconds)
{
    std::vector<int16_t> samples(size_t(48000 * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(12000 * std::sin(2 * M_PI * 440 * double(i) / 48000));
    return SessionAudio::wav(samples, 48000);
}

// Every file in the test's private world (its data home, config, cache, runtime folder and HOME) but
// the PipeWire service's own runtime and state files.
QStringList filesNow()
{
    QStringList files;
    QDirIterator it(testsupport::testRoot(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QLatin1String("pipewire")) && !path.contains(QLatin1String("wireplumber")))
            files << path;
    }
    files.sort();
    return files;
}

// What the sink's monitor carried: loud frames, and the host time of the last loud and the last buffer.
struct Monitor {
    std::atomic<uint64_t> loudFrames{0};
    std::atomic<double> lastLoud{0};
    std::atomic<double> lastBuffer{0};
};

} // namespace

TEST(TranscriptPlayerPipeWire, ASampleSoundsAtTheSinkEndsAndStopsAtOnce)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    const QString sink = QStringLiteral("player-test-sink");
    ASSERT_TRUE(capturetest::virtualSpeaker(sink));
    auto connection = platform::audio::PipeWireConnection::connect(QStringLiteral("player-test-monitor"));
    ASSERT_TRUE(connection) << connection.error().text.toStdString();

    Monitor monitor;
    platform::audio::CaptureStreamOptions options;
    options.name = QStringLiteral("player test monitor");
    options.target = sink;
    options.captureSink = true;
    platform::audio::CaptureStream::Handlers handlers;
    handlers.buffer = [&monitor](const platform::audio::AudioBuffer& buffer, std::optional<double> host) {
        uint32_t stride = 1;
        const float* left = buffer.floatChannel(0, &stride);
        if (!left)
            return;
        const double at = host.value_or(platform::audio::hostSeconds());
        uint64_t loud = 0;
        for (uint32_t f = 0; f < buffer.frameLength(); ++f)
            loud += std::fabs(left[f * stride]) > 0.05f ? 1 : 0;
        if (loud > 0) {
            monitor.loudFrames += loud;
            monitor.lastLoud = at;
        }
        monitor.lastBuffer = at;
    };
    platform::audio::CaptureStream stream(*connection.value(), options, handlers);
    ASSERT_TRUE(stream.start());

    const QStringList filesBefore = filesNow();
    const QByteArray second = toneWav(1.0);
    TranscriptPlayer player(nalto::ui::pipeWireSoundOutput(sink));
    const auto loader = [&second]() -> brisko::Result<std::optional<QByteArray>, QString> {
        return std::optional<QByteArray>(second);
    };

    // A 1-s sample plays through, and its end clears the id by itself (how soon is the voice sample
    // bench's figure).
    player.toggle(QStringLiteral("speaker:Speaker 1"), loader);
    ASSERT_EQ(player.playingID(), "speaker:Speaker 1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.playingID().isEmpty(); }, 10000));
    // The tone reached the sink whole (the monitor's rate is the graph's, 48 kHz here).
    EXPECT_GE(monitor.loudFrames.load(), 40000u);
    EXPECT_LE(monitor.loudFrames.load(), 50000u);

    // A second toggle of a playing sample silences the sink: far less than the second is heard, and
    // the monitor stays silent from then on.
    const uint64_t before = monitor.loudFrames.load();
    player.toggle(QStringLiteral("speaker:Speaker 1"), loader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.loudFrames.load() > before; }, 5000));
    player.toggle(QStringLiteral("speaker:Speaker 1"), loader);
    EXPECT_TRUE(player.playingID().isEmpty());
    const double stoppedAt = platform::audio::hostSeconds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.lastBuffer.load() > stoppedAt + 1.2; }, 5000));
    EXPECT_LT(monitor.lastLoud.load(), monitor.lastBuffer.load() - 0.5);
    EXPECT_LT(monitor.loudFrames.load() - before, 48000u * 3 / 4);

    stream.stop();
    EXPECT_EQ(filesNow(), filesBefore);
}
