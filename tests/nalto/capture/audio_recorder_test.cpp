#include "nalto/capture/audio_recorder.h"

#include "capture_fixture.h"
#include "services.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace capturetest;

namespace {

QString warningFor(const QString& name)
{
    return QStringLiteral("Nalto heard almost nothing from the other people in this call, so the transcript has only "
                          "your side. If others spoke, Nalto didn\u2019t receive ") +
           name +
           QStringLiteral("\u2019s audio: check that Nalto is allowed to record other apps\u2019 audio in your "
                          "system\u2019s privacy settings, then quit and reopen Nalto. If it is allowed, restarting ") +
           name + QStringLiteral(" before the next call can help.");
}

// A recorder whose microphone and tap open instantly on a clock the test moves; the test feeds both.
struct FakeRecording {
    ManualClock clock;
    std::vector<AudioProcess> processes;
    QString dir = testsupport::freshDir("rec");
    std::unique_ptr<AudioRecorder> recorder;

    FakeRecording()
    {
        AudioRecorder::Options o;
        o.mic.openEngine = [](MicRecorder&, uint64_t) -> brisko::Result<std::unique_ptr<MicEngine>, CaptureError> {
            return std::make_unique<MicEngine>();
        };
        o.tap.openTap = [](ProcessTapRecorder&, const CaptureTarget&) -> brisko::Result<std::unique_ptr<TapEngine>, CaptureError> {
            return std::make_unique<TapEngine>();
        };
        o.tap.listProcesses = [this] { return brisko::Result<std::vector<AudioProcess>, CaptureError>(processes); };
        recorder = std::make_unique<AudioRecorder>(QDir(dir).filePath("mic.caf"), QDir(dir).filePath("remote.caf"), clock, o);
    }
    void micSpeaks() { recorder->mic().handleBuffer(sine(mono(48000), 4800, 440), std::nullopt); }
    void remoteHeard(double seconds)
    {
        const AudioFormat stereo{48000, 2, SampleType::Float32, true};
        recorder->tap().handleIO(sine(stereo, uint32_t(48000 * seconds), 440), std::nullopt);
    }
};

} // namespace

TEST(AudioRecorder, RemoteWarningThresholds)
{
    struct Case {
        const char* what;
        std::optional<QString> app;
        bool micHeard;
        double duration, audible;
        bool warns;
    } cases[] = {
        {"10-minute Zoom call, 3 s heard", QStringLiteral("Zoom"), true, 600, 3, true},
        {"10-minute call, 12 s heard", QStringLiteral("Zoom"), true, 600, 12, false},
        {"4 minutes, 4.9 s", QStringLiteral("Zoom"), true, 240, 4.9, true},
        {"4 minutes, 5.0 s", QStringLiteral("Zoom"), true, 240, 5.0, false},
        {"50 seconds", QStringLiteral("Zoom"), true, 50, 0, false},
        {"microphone heard nothing", QStringLiteral("Zoom"), false, 600, 0, false},
        {"system-wide recording", std::nullopt, true, 600, 0, false},
    };
    for (const Case& c : cases) {
        const auto warning = AudioRecorder::remoteWarning(c.app, c.micHeard, c.duration, c.audible);
        EXPECT_EQ(warning.has_value(), c.warns) << c.what;
        if (warning) {
            EXPECT_EQ(*warning, warningFor(*c.app)) << c.what;
        }
    }
}

TEST(AudioRecorder, RemoteIsSilentOnlyForAMeetingAppTapAfterAMinute)
{
    FakeRecording meeting;
    ASSERT_TRUE(meeting.recorder->start(CaptureTarget::processes({10}, meetingApp("Zoom"))).ok());
    const double start = meeting.clock.now();
    meeting.clock.set(start + 59.9);
    EXPECT_FALSE(meeting.recorder->remoteIsSilent());
    meeting.clock.set(start + 60.0);
    EXPECT_TRUE(meeting.recorder->remoteIsSilent());
    meeting.remoteHeard(2.0);
    EXPECT_FALSE(meeting.recorder->remoteIsSilent());
    meeting.recorder->stop();

    FakeRecording systemWide;
    ASSERT_TRUE(systemWide.recorder->start(CaptureTarget::systemWide({})).ok());
    systemWide.clock.advance(300);
    EXPECT_FALSE(systemWide.recorder->remoteIsSilent());
    systemWide.micSpeaks();
    EXPECT_EQ(systemWide.recorder->stop().remoteWarning, std::nullopt);
}

TEST(AudioRecorder, StopNamesTheAppTheTapFollowedAndWritesBothTracks)
{
    FakeRecording meeting;
    meeting.processes = {{10, 100, "zoom", false, false}, {20, 200, "slack", true, true}};
    ASSERT_TRUE(meeting.recorder->start(CaptureTarget::processes({10}, meetingApp("Zoom"))).ok());
    meeting.micSpeaks();
    meeting.remoteHeard(0.5);
    for (int poll = 0; poll < 8; ++poll)
        meeting.recorder->tap().evaluateWatches();
    EXPECT_EQ(meeting.recorder->tap().builds(), 2); // the follow ran
    meeting.clock.advance(120);
    const auto stopped = meeting.recorder->stop();
    EXPECT_EQ(stopped.remoteWarning, warningFor("Slack"));
    EXPECT_EQ(stopped.writeFailure, std::nullopt);
    ASSERT_TRUE(stopped.micWarning); // the microphone went quiet after its first buffer
    EXPECT_TRUE(stopped.micWarning->startsWith("Your microphone picked up nothing for 2 min"));
    EXPECT_EQ(readTrack(QDir(meeting.dir).filePath("mic.caf")).frames(), 4800u);
    EXPECT_EQ(readTrack(QDir(meeting.dir).filePath("remote.caf")).frames(), 24000u);
}

TEST(AudioRecorder, ATapThatCannotStartStopsTheMicrophone)
{
    FakeRecording meeting;
    AudioRecorder::Options o;
    o.mic.openEngine = [](MicRecorder&, uint64_t) -> brisko::Result<std::unique_ptr<MicEngine>, CaptureError> {
        return std::make_unique<MicEngine>();
    };
    o.tap.openTap = [](ProcessTapRecorder&, const CaptureTarget&) -> brisko::Result<std::unique_ptr<TapEngine>, CaptureError> {
        return brisko::fail(CaptureError::atStep("Creating process tap", -22, "Invalid argument"));
    };
    AudioRecorder recorder(QDir(meeting.dir).filePath("m.caf"), QDir(meeting.dir).filePath("r.caf"), meeting.clock, o);
    const auto started = recorder.start(CaptureTarget::systemWide({}));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().description(), "Creating process tap failed with PipeWire error -22 (Invalid argument).");
    // The microphone was stopped: its buffers no longer reach the tee.
    recorder.mic().handleBuffer(sine(mono(48000), 4800, 440), std::nullopt);
    recorder.writer().finishAll();
    EXPECT_FALSE(QFileInfo::exists(QDir(meeting.dir).filePath("m.caf")));
}
