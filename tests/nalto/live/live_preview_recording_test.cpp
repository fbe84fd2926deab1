// The live preview on a real recording: a private PipeWire with a virtual microphone and a virtual
// speaker playing espeak-ng speech, captured system-wide into track files while a preview with the tiny
// random-weight live model listens on the recording's tee.
#include "nalto/live/live_preview.h"
#include "nalto/live/live_whisper.h"

#include "capture_fixture.h"
#include "live_fixture.h"
#include "services.h"
#include "test_env.h"

#include "nalto/capture/audio_recorder.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace capturetest;

namespace {

TEST(LivePreviewRecording, BothTracksReachTheirLanesThePreviewEndsWithTheRecordingAndTheFilesKeepEveryFrame)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    ASSERT_TRUE(virtualSpeaker(QStringLiteral("preview-speaker")));
    auto mic = virtualMic(QStringLiteral("preview-mic"));
    ASSERT_TRUE(mic);
    const QString speech = speechFile(QStringLiteral(
        "Good morning everyone. Let us go through the plan for the next release and the open questions "
        "from the last review. Anna checks the numbers, and Ben writes the notes for Friday."));

    auto modules = livetest::writtenLiveModel(testsupport::freshDir(QStringLiteral("Models")), QStringLiteral("tiny-test"),
                                              {}, 2, 1s);
    ASSERT_TRUE(modules);
    std::vector<std::shared_ptr<LiveTranscriber>> made;
    LivePreview::Inputs inputs;
    inputs.usual = TranscriptionLocale::enUS;
    inputs.languages = {TranscriptionLocale::enUS};
    inputs.dictionary = std::make_shared<LiveDictionary>(nullptr);
    LivePreview::Environment environment;
    environment.makeLanguage = [&](const Locale& locale, LiveTranscript* transcript) {
        auto transcriber = std::make_shared<LiveTranscriber>(
            locale, transcript, LiveEngine{modules, [](const SpeechModule&) { return true; }, {}});
        made.push_back(transcriber);
        return transcriber;
    };
    auto preview = LivePreview::make(std::move(inputs), std::move(environment));
    ASSERT_EQ(made.size(), 1u);
    LiveTranscriber& lanes = *made.front();

    const QString dir = testsupport::freshDir(QStringLiteral("meeting"));
    HostClock clock;
    AudioRecorder::Options options;
    options.mic.source = QStringLiteral("preview-mic");
    AudioRecorder recorder(QDir(dir).filePath("mic.caf"), QDir(dir).filePath("remote.caf"), clock, options);
    auto frames = std::make_shared<livetest::FrameCount>();
    recorder.tee().add(frames);
    recorder.tee().add(preview);
    ASSERT_TRUE(recorder.start(CaptureTarget::systemWide({})).ok());
    preview->start();
    auto toMic = play(QStringLiteral("preview-mic-in"), speech);
    auto toSpeaker = play(QStringLiteral("preview-speaker"), speech);

    ASSERT_TRUE(QTest::qWaitFor([&] {
        return lanes.feed(AudioTrack::Mic).clock >= 3.0 && lanes.feed(AudioTrack::Remote).clock >= 3.0;
    }, 30000)) << lanes.feed(AudioTrack::Mic).clock << " s mic, " << lanes.feed(AudioTrack::Remote).clock << " s remote";

    // The recording ends, and the preview with it: each lane finishes its last words within its limit.
    const AudioRecorder::Stopped stopped = recorder.stop();
    EXPECT_EQ(stopped.writeFailure, std::nullopt);
    std::shared_future<void> ended = preview->stop();
    // A lane that cannot finish within its limit is cancelled, and ends once the engine's run in progress
    // notices: on a machine busy with other work that has taken well over twenty seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.wait_for(0s) == std::future_status::ready; }, 90000));

    for (AudioTrack track : allAudioTracks) {
        SCOPED_TRACE(rawValue(track).toStdString());
        const LiveFeed::Reading feed = lanes.feed(track);
        EXPECT_TRUE(feed.finished);
        EXPECT_TRUE(feed.closed);
        EXPECT_EQ(feed.queued, 0u);
        // The lane heard the whole track as the preview counted it.
        EXPECT_NEAR(feed.clock, preview->clock(track), 0.05);
        const TrackFile file = readTrack(QDir(dir).filePath(rawValue(track) + ".caf"));
        ASSERT_TRUE(file.ok);
        EXPECT_EQ(file.frames(), frames->frames(track));
    }
    EXPECT_EQ(recorder.writer().overflows(), 0u);
}

} // namespace
