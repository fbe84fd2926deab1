// The voice-sample player over a scripted sound output: toggling, another piece stopping the first
// before its loader runs, failing loaders and undecodable bytes (logged), stopping when idle and the
// end of playback noticed by the poll.

#include "nalto/transcript/transcript_player.h"

#include "log_capture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using nalto::transcript::Playback;
using nalto::transcript::TranscriptPlayer;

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

nalto::transcript::SoundOutput output(Script& script)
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

TEST(TranscriptPlayerTest, TheEndOfPlaybackIsNoticedWithinAPoll)
{
    Script script;
    TranscriptPlayer player(output(script));
    player.toggle(QStringLiteral("one"), bytes("a"));
    QSignalSpy changed(&player, &TranscriptPlayer::playingChanged);
    QElapsedTimer took;
    script.finished = true;
    took.start();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(player.playingID().isEmpty());
    EXPECT_EQ(script.events, (QStringList{"play a", "stop a"}));
    // The poll's own interval bounds the wait; a loaded machine may add its lag.
    EXPECT_LE(took.elapsed(), 5 * TranscriptPlayer::finishPollMs + 500);
}
