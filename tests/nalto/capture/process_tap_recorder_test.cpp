#include "nalto/capture/process_tap_recorder.h"

#include "nalto/capture/audio_file_writer.h"

#include "capture_fixture.h"
#include "services.h"

#include <QDir>

#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace capturetest;

namespace {

// The first stretch of `length` samples from `from` (up to `to`) that holds no silence the tap padded
// with (a run of 64 exact zeros or more): what a busy machine delivered late is zeros, not the tone.
std::optional<std::vector<float>> heardStretch(const std::vector<float>& samples, size_t from, size_t to, size_t length)
{
    to = std::min(to, samples.size());
    size_t start = from;
    size_t zeros = 0;
    for (size_t i = from; i < to; ++i) {
        zeros = samples[i] == 0.0f ? zeros + 1 : 0;
        if (zeros >= 64)
            start = i + 1;
        if (i + 1 - start >= length)
            return std::vector<float>(samples.begin() + std::ptrdiff_t(start), samples.begin() + std::ptrdiff_t(i + 1));
    }
    return std::nullopt;
}

// Frame lengths of the buffers and gaps that reached the tee, in order ("gap 62400" for a gap).
class Collect : public AudioConsumer {
public:
    void consume(const AudioBuffer& buffer, AudioTrack) override
    {
        std::lock_guard guard(lock);
        frames.push_back(QString::number(buffer.frameLength()));
    }
    void gap(uint64_t count, const AudioFormat&, AudioTrack) override
    {
        std::lock_guard guard(lock);
        frames.push_back(QStringLiteral("gap %1").arg(count));
    }
    void finish(AudioTrack) override {}
    std::mutex lock;
    QStringList frames;
};

struct FakeTaps {
    std::atomic<int> opened{0};
    bool fail = false;
    ProcessTapRecorder::TapOpener opener()
    {
        return [this](ProcessTapRecorder&, const CaptureTarget&) -> brisko::Result<std::unique_ptr<TapEngine>, CaptureError> {
            ++opened;
            if (fail)
                return brisko::fail(CaptureError::atStep("Creating process tap", -2, "No such file or directory"));
            return std::make_unique<TapEngine>();
        };
    }
};

} // namespace

TEST(ProcessTapRecorder, PlacesBuffersOnTheClockAndReportsHolesOverHalfASecondAsGaps)
{
    ManualClock clock;
    FakeTaps taps;
    AudioTee tee;
    auto seen = std::make_shared<Collect>();
    tee.add(seen);
    ProcessTapRecorder tap(tee, clock, {taps.opener(), {}});
    ASSERT_TRUE(tap.start(CaptureTarget::systemWide({})).ok());
    EXPECT_FALSE(tap.appWatch());
    EXPECT_FALSE(tap.processWatch());

    const AudioFormat stereo{48000, 2, SampleType::Float32, true};
    LogLines log;
    const double start = clock.now();
    tap.handleIO(sine(stereo, 4800, 440), start + 1.5); // 1.5 s off: placed at arrival
    EXPECT_NEAR(tap.alignment()->written, 0.1, 1e-9);
    clock.set(start + 0.5);
    tap.handleIO(sine(stereo, 4800, 440), start + 1.4); // 0.9 s off: at its host time, 1.3 s late
    clock.set(start + 1.5 + 0.4);
    tap.handleIO(sine(stereo, 4800, 440), std::nullopt); // a 0.4 s hole is not filled
    clock.set(start + 1.6 + 3.0);
    tap.handleIO(sine(stereo, 4800, 440), std::nullopt); // a 3.0 s hole

    std::lock_guard guard(seen->lock);
    EXPECT_EQ(seen->frames, (QStringList{"4800", "gap 62400", "4800", "4800", "gap 144000", "4800"}));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString(); // the writer logs gaps
    EXPECT_GT(tap.alignment()->audible, 0.29);
}

TEST(ProcessTapRecorder, LogsOnlyTheFirstRejectedBuffer)
{
    HostClock clock;
    AudioTee tee;
    ProcessTapRecorder tap(tee, clock);
    LogLines log;
    tap.reject(2, 2, 17);
    tap.reject(2, 2, 17);
    tap.reject(1, 2, 5);
    EXPECT_EQ(tap.droppedBuffers(), 3u);
    EXPECT_EQ(log.lines(), QStringList{"Tap buffer rejected: 2 ABL buffers, first has 2 ch, 17 bytes"});
}

TEST(ProcessTapRecorder, HealthPollRebuildsASilentTapEveryTenSecondsAndNeverAfterStop)
{
    ManualClock clock;
    FakeTaps taps;
    AudioTee tee;
    ProcessTapRecorder tap(tee, clock, {taps.opener(), {}});
    const double start = clock.now();
    ASSERT_TRUE(tap.start(CaptureTarget::systemWide({})).ok());
    LogLines log;
    struct Poll {
        double at;
        int builds;
    } polls[] = {{3.9, 1}, {4.0, 2}, {6.0, 2}, {14.0, 3}};
    for (const Poll& p : polls) {
        clock.set(start + p.at);
        tap.checkHealth();
        EXPECT_EQ(tap.builds(), p.builds) << p.at;
    }
    EXPECT_EQ(log.count("Rebuilding process tap: no audio for 4 s"), 2);
    EXPECT_EQ(tap.watch()->rebuilds, 2);

    tap.stop();
    clock.set(start + 40);
    tap.checkHealth();
    tap.scheduleRebuild("after stop");
    EXPECT_EQ(tap.builds(), 3);
}

TEST(ProcessTapRecorder, AFailedStartReportsTheStepAndLeavesNothingRunning)
{
    ManualClock clock;
    FakeTaps taps;
    taps.fail = true;
    AudioTee tee;
    ProcessTapRecorder tap(tee, clock, {taps.opener(), {}});
    const auto started = tap.start(CaptureTarget::processes({4}, meetingApp("Zoom")));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().description(), "Creating process tap failed with PipeWire error -2 (No such file or directory).");
    tap.scheduleRebuild("no audio for 4 s");
    EXPECT_EQ(tap.builds(), 1);
}

TEST(ProcessTapRecorder, FollowsTheCallToAnotherAppAndAChangedProcessSet)
{
    ManualClock clock;
    FakeTaps taps;
    AudioTee tee;
    std::vector<AudioProcess> processes = {{10, 100, "zoom", false, true}, {20, 200, "slack", true, true}};
    ProcessTapRecorder tap(tee, clock, {taps.opener(), [&] {
                                            return brisko::Result<std::vector<AudioProcess>, CaptureError>(processes);
                                        }});
    ASSERT_TRUE(tap.start(CaptureTarget::processes({10}, meetingApp("Zoom"))).ok());
    LogLines log;
    for (int poll = 1; poll <= 8; ++poll)
        tap.evaluateWatches();
    EXPECT_EQ(tap.builds(), 2);
    EXPECT_EQ(log.count("Rebuilding process tap: Zoom lost the call's mic to Slack; following Slack"), 1);
    EXPECT_EQ(tap.latestTarget(), CaptureTarget::processes({20}, meetingApp("Slack")));

    processes.push_back({21, 201, "slack", false, true});
    tap.evaluateWatches();
    EXPECT_EQ(tap.builds(), 2);
    tap.evaluateWatches();
    EXPECT_EQ(tap.builds(), 3);
    EXPECT_EQ(log.count("Rebuilding process tap: Slack's audio processes changed"), 1);
    EXPECT_EQ(tap.latestTarget(), CaptureTarget::processes({20, 21}, meetingApp("Slack")));
}

TEST(ProcessTapRecorder, OutputDeviceChangesGiveOneRebuildASecondAfterTheLastAndStopCancelsIt)
{
    ManualClock clock;
    FakeTaps taps;
    AudioTee tee;
    ProcessTapRecorder tap(tee, clock, {taps.opener(), {}});
    ASSERT_TRUE(tap.start(CaptureTarget::systemWide({})).ok());
    LogLines log;
    // Changes at 0, 0.25 and 0.5 s; builds() waits for the control queue, where the delay is set.
    const double start = clock.now();
    for (int i = 0; i < 3; ++i) {
        clock.set(start + 0.25 * i);
        tap.outputDeviceChanged();
        EXPECT_EQ(tap.builds(), 1);
    }
    clock.set(start + 1.25); // the first two changes fall due and find a later one
    EXPECT_EQ(tap.builds(), 1);
    clock.set(start + 1.49);
    EXPECT_EQ(tap.builds(), 1);
    clock.set(start + 1.5);
    EXPECT_EQ(tap.builds(), 2);
    EXPECT_EQ(log.count("Rebuilding process tap: output device changed"), 1);

    tap.outputDeviceChanged();
    EXPECT_EQ(tap.builds(), 2);
    tap.stop();
    clock.set(start + 10); // long past the debounce: nothing may come
    EXPECT_EQ(tap.builds(), 2);
}

// A meeting app stand-in named "zoom" plays 440 Hz and records from the microphone (so it holds
// it); another player plays 1 kHz into the same speaker. Only the meeting app is recorded.
TEST(ProcessTapRecorder, RecordsOnlyTheMeetingAppAndRebuildsOnceWhenItsStreamComesBack)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    ASSERT_TRUE(virtualSpeaker("call-speaker"));
    auto mic = virtualMic("call-mic");
    ASSERT_TRUE(mic);
    const QString low = toneFile(440, 30);
    const QString high = toneFile(1000, 30);
    auto zoomPlays = play("call-speaker", low, "zoom");
    auto other = play("call-speaker", high);
    const QString recordDir = testsupport::freshDir("zoomrec");
    Child zoomListens(QDir(QFileInfo(zoomPlays->process().program()).path()).filePath("zoom"),
                      {"--record", "--target", "call-mic", QDir(recordDir).filePath("in.wav")});

    // Wait until the stand-in both plays and records.
    std::vector<AudioProcess> processes;
    ASSERT_TRUE(waitFor([&] {
        auto all = AudioProcess::all();
        if (!all)
            return false;
        processes = all.value();
        int playing = 0, recording = 0;
        for (const auto& p : processes)
            if (p.identity == u"zoom") {
                playing += p.isRunningOutput;
                recording += p.isRunningInput;
            }
        return playing == 1 && recording == 1;
    }));
    const CaptureTarget target = CaptureTarget::current();
    ASSERT_EQ(target.kind, CaptureTarget::Kind::Processes);
    ASSERT_EQ(target.app->name, "Zoom");
    ASSERT_EQ(target.ids.size(), 2u);

    const QString path = QDir(testsupport::freshDir("rec")).filePath("remote.caf");
    HostClock clock;
    AudioTee tee;
    auto writer = std::make_shared<AudioFileWriter>(std::map<AudioTrack, QString>{{AudioTrack::Remote, path}});
    tee.add(writer);
    ProcessTapRecorder tap(tee, clock);
    LogLines log;
    const auto started = tap.start(target);
    ASSERT_TRUE(started.ok()) << started.error().description().toStdString();
    // Two seconds of the meeting app's tone before its stream goes.
    ASSERT_TRUE(waitFor([&] { return tap.alignment()->audible >= 2.0; }, 30000)) << log.lines().join('\n').toStdString();

    // The meeting app's playback stream goes and comes back as a new process object.
    zoomPlays.reset();
    zoomPlays = play("call-speaker", low, "zoom");
    ASSERT_TRUE(waitFor([&] {
        auto all = AudioProcess::all();
        if (!all) {
            ADD_FAILURE() << all.error().description().toStdString();
            return false;
        }
        int playing = 0;
        for (const auto& p : all.value())
            playing += p.identity == u"zoom" && p.isRunningOutput;
        return playing == 1;
    }));
    tap.checkHealth();
    EXPECT_EQ(tap.builds(), 1);
    tap.checkHealth();
    EXPECT_EQ(tap.builds(), 2);
    EXPECT_EQ(log.count("Rebuilding process tap: Zoom's audio processes changed"), 1);
    // The rebuilt tap delivers the meeting app's new stream.
    const double writtenAtRebuild = tap.alignment()->written;
    EXPECT_TRUE(waitFor([&] { return tap.alignment()->written > writtenAtRebuild + 1.5; }))
        << log.lines().join('\n').toStdString();
    if (::testing::Test::HasFailure()) {
        QString links;
        testsupport::runCommand("pw-link", {"-l", "-I"}, &links);
        ADD_FAILURE() << links.toStdString();
    }
    tap.checkHealth();
    EXPECT_EQ(tap.builds(), 2);

    const double audible = tap.stop();
    writer->finishAll();
    EXPECT_GT(audible, 2.0);
    const TrackFile remote = readTrack(path);
    ASSERT_TRUE(remote.ok);
    ASSERT_EQ(remote.channels, 2);
    ASSERT_GT(remote.frames(), size_t(48000 * 3));
    std::vector<float> left;
    for (size_t f = 0; f < remote.frames(); ++f)
        left.push_back(remote.samples[f * 2]);
    // Before and after the rebuild: the meeting app's tone, never the other player's, in half a second
    // of each that the tap heard (from the first half second to the third, in the last one and a half).
    const auto first = heardStretch(left, 24000, 120000, 24000);
    const auto last = heardStretch(left, left.size() - 72000, left.size(), 24000);
    ASSERT_TRUE(first && last) << "no half second of sound near the " << (first ? "end" : "start");
    for (const auto* part : {&*first, &*last}) {
        EXPECT_GT(toneLevel(*part, 48000, 440), 0.2);
        EXPECT_LT(toneLevel(*part, 48000, 1000), 0.01);
    }
}
