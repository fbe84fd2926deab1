#include "nalto/selftest/tap_self_test.h"

#include "../capture/capture_fixture.h"
#include "nalto/capture/audio_process.h"
#include "self_test_run.h"
#include "services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace capturetest;
using namespace TapSelfTest;

TEST(SelfTestFrame, NumbersAreParsedStrictly)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"3", 3.0}, {"2.5", 2.5}, {"abc", std::nullopt}, {" 3", std::nullopt}, {"3 ", std::nullopt},
        {"", std::nullopt}, {"3s", std::nullopt}, {"1e1", 10.0}, {"-1", -1.0},
        // Nothing to count with: the default applies.
        {"inf", std::nullopt}, {"-infinity", std::nullopt}, {"nan", std::nullopt}, {"NAN", std::nullopt},
        {"1e400", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strictNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(SelfTestFrame, FlagsMatchWholeElementsAndTakeEverythingAfterThem)
{
    struct Case {
        QStringList arguments;
        std::optional<QStringList> after;
    } cases[] = {
        {{"nalto", "--tap-test", "3", "Zoom"}, QStringList{"3", "Zoom"}},
        {{"nalto", "--tap-test"}, QStringList{}},
        {{"nalto", "--TAP-TEST"}, std::nullopt},
        {{"nalto", "--tap-test=3"}, std::nullopt},
        {{"--tap-test", "x"}, QStringList{"x"}}, // the program path itself
        {{"nalto", "--tap-test", "--diarize-test", "a.wav"}, QStringList{"--diarize-test", "a.wav"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(argumentsAfter(c.arguments, "--tap-test"), c.after) << c.arguments.join(' ').toStdString();
}

TEST(SelfTestFrame, NumbersPrintAsTheReportsShowThem)
{
    EXPECT_EQ(numberText(5), "5.0");
    EXPECT_EQ(numberText(2.5), "2.5");
    EXPECT_EQ(numberText(0), "0.0");
    EXPECT_TRUE(reportTime().endsWith(" +0000"));
}

TEST(SelfTestFrame, NothingCountedReadsAsNoBuffers)
{
    CountingConsumer counter;
    EXPECT_EQ(counter.summaryLines(),
              (QStringList{"Format: none (no buffers)", "Buffers: 0, frames: 0", "Non-silent buffers: 0, peak: 0.0"}));
    counter.consume(makeBuffer(mono(48000), 480, [](uint32_t, uint32_t) { return 0.001f; }), AudioTrack::Remote);
    counter.consume(makeBuffer(mono(48000), 480, [](uint32_t, uint32_t) { return -0.5f; }), AudioTrack::Mic);
    const QStringList lines = counter.summaryLines();
    EXPECT_EQ(lines[1], "Buffers: 2, frames: 960");
    EXPECT_EQ(lines[2], "Non-silent buffers: 1, peak: 0.5");
}

TEST(SelfTestFrame, FramesAreCountedPastThirtyTwoBits)
{
    // More than a day at 48 kHz.
    CountingConsumer counter;
    counter.gap(uint64_t(48000) * 90000, mono(48000), AudioTrack::Remote);
    counter.consume(makeBuffer(mono(48000), 480, [](uint32_t, uint32_t) { return 0.0f; }), AudioTrack::Remote);
    EXPECT_EQ(counter.summaryLines()[1], "Buffers: 1, frames: 4320000480");
}

namespace {

QStringList runNalto(const QStringList& arguments, int* status)
{
    QProcess nalto;
    nalto.setProgram(QStringLiteral(NALTO_BINARY));
    nalto.setArguments(arguments);
    nalto.setProcessChannelMode(QProcess::ForwardedChannels);
    nalto.start();
    nalto.waitForFinished(60000);
    *status = nalto.exitCode();
    QFile report(reportLocation("tap-test.txt"));
    EXPECT_EQ(selftesttest::modeOf(reportLocation("tap-test.txt")), 0600);
    if (!report.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(report.readAll()).split(u'\n');
}

int field(const QString& line, const QString& before)
{
    const int at = line.indexOf(before);
    return at < 0 ? -1 : line.mid(at + before.size()).section(u',', 0, 0).toInt();
}

} // namespace

TEST(TapTest, CapturesTheNamedMeetingAppAndFallsBackToSystemAudio)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    ASSERT_EQ(testsupport::runCommand("pw-cli", {"create-node", "adapter",
                                                 "{ factory.name=support.null-audio-sink node.name=test-speaker "
                                                 "media.class=Audio/Sink object.linger=1 audio.position=[FL FR] }"}),
              0);
    ASSERT_TRUE(waitForNode("test-speaker"));
    auto zoom = play("test-speaker", toneFile(440, 30), "zoom");
    ASSERT_TRUE(waitFor([] {
        bool playing = false;
        for (const auto& p : AudioProcess::all().valueOr({}))
            playing |= p.identity == u"zoom" && p.isRunningOutput;
        return playing;
    }));

    int status = -1;
    QStringList lines = runNalto({"--tap-test", "3", "Zoom"}, &status);
    EXPECT_EQ(status, 0);
    ASSERT_GE(lines.size(), 9) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Tap self-test ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" for 3.0s"));
    EXPECT_TRUE(lines[1].startsWith("Processes: ") && lines[1].contains(" in:false out:true")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("Target: processes([") && lines[2].endsWith("], app: Zoom)")) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "Tap started");
    EXPECT_TRUE(lines[4].startsWith("Format: 48000 Hz, 2 ch")) << lines[4].toStdString();
    EXPECT_GT(field(lines[5], "Buffers: "), 0);
    EXPECT_GT(field(lines[5], "frames: "), 48000 * 2);
    EXPECT_GT(field(lines[6], "Non-silent buffers: "), 0);
    EXPECT_GT(lines[6].section("peak: ", 1).toDouble(), 0.3);
    EXPECT_TRUE(lines[7].startsWith("Writer: tap-test-remote.caf size ")) << lines[7].toStdString();
    EXPECT_TRUE(lines[7].endsWith(", failure: none"));
    EXPECT_GT(QFileInfo(reportLocation("tap-test-remote.caf")).size(), 100000);
    EXPECT_EQ(selftesttest::modeOf(reportLocation("tap-test-remote.caf")), 0600);

    // A number that is not finite reads as no number: the default five seconds.
    lines = runNalto({"--tap-test", "inf", "Zoom"}, &status);
    EXPECT_EQ(status, 0);
    ASSERT_GE(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(" for 5.0s")) << lines[0].toStdString();

    zoom.reset();
    lines = runNalto({"--tap-test", "0.5"}, &status);
    EXPECT_EQ(status, 0);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" for 0.5s"));
    EXPECT_TRUE(lines[1].startsWith("Target: systemWide(excluding: [")) << lines[1].toStdString();
}
