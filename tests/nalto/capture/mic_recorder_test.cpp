#include "nalto/capture/mic_recorder.h"

#include "nalto/capture/audio_file_writer.h"

#include "capture_fixture.h"
#include "services.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

using namespace capturetest;

namespace {

// Frame lengths of the buffers and gaps that reached the tee, in order ("gap 110400" for a gap).
class Collect : public AudioConsumer {
public:
    void consume(const AudioBuffer& buffer, AudioTrack) override
    {
        std::lock_guard guard(lock);
        frames.push_back(QString::number(buffer.frameLength()));
    }
    void gap(uint64_t count, const AudioFormat& format, AudioTrack) override
    {
        std::lock_guard guard(lock);
        frames.push_back(QStringLiteral("gap %1").arg(count));
        gapFormats.push_back(format);
    }
    void finish(AudioTrack) override { ++finished; }
    std::mutex lock;
    QStringList frames;
    std::vector<AudioFormat> gapFormats;
    int finished = 0;
};

// An input that opens instantly and delivers nothing by itself; the test feeds the handler.
struct FakeInputs {
    std::atomic<int> opened{0};
    MicRecorder::EngineOpener opener()
    {
        return [this](MicRecorder&, uint64_t) -> brisko::Result<std::unique_ptr<MicEngine>, CaptureError> {
            ++opened;
            return std::make_unique<MicEngine>();
        };
    }
};

// A recorder on an input the test feeds by hand and a clock it moves, with what reaches its tee.
struct FedMic {
    ManualClock clock;
    FakeInputs inputs;
    AudioTee tee;
    std::shared_ptr<Collect> seen = std::make_shared<Collect>();
    std::unique_ptr<MicRecorder> mic;
    FedMic()
    {
        tee.add(seen);
        mic = std::make_unique<MicRecorder>(tee, clock, MicRecorder::Options{{}, inputs.opener()});
    }
};

} // namespace

TEST(MicRecorder, MixesDownFloatChannelsAndPassesOtherInputUnchanged)
{
    const AudioFormat stereo{48000, 2, SampleType::Float32, true};
    const AudioBuffer opposite = makeBuffer(stereo, 256, [](uint32_t c, uint32_t) { return c == 0 ? 0.5f : -0.5f; });
    const auto mixed = MicRecorder::mixDown(opposite);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->format().channels, 1u);
    EXPECT_EQ(mixed->frameLength(), 256u);
    EXPECT_EQ(MicRecorder::peak(*mixed), 0.0f);

    const AudioFormat planar{48000, 3, SampleType::Float32, false};
    const auto mean = MicRecorder::mixDown(makeBuffer(planar, 4, [](uint32_t c, uint32_t) { return float(c) * 0.3f; }));
    ASSERT_TRUE(mean);
    EXPECT_NEAR(MicRecorder::peak(*mean), 0.3f, 1e-6);
    // The level the recorder takes without making the mix is the mix's own.
    EXPECT_EQ(MicRecorder::mixedPeak(opposite), 0.0f);
    EXPECT_EQ(MicRecorder::mixedPeak(makeBuffer(planar, 4, [](uint32_t c, uint32_t) { return float(c) * 0.3f; })),
              MicRecorder::peak(*mean));

    const AudioBuffer integers = makeBuffer(AudioFormat{48000, 2, SampleType::Int16, true}, 16,
                                            [](uint32_t, uint32_t) { return 0.0f; });
    EXPECT_FALSE(MicRecorder::mixDown(integers));
    EXPECT_EQ(MicRecorder::peak(integers), 1.0f);
}

TEST(MicRecorder, TimesBuffersOnTheClockAndReportsAStallAsAGapInTheMixedFormat)
{
    FedMic fed;
    ManualClock& clock = fed.clock;
    MicRecorder& mic = *fed.mic;
    const auto& seen = fed.seen;
    ASSERT_TRUE(mic.start().ok());

    const AudioFormat stereo{48000, 2, SampleType::Float32, true};
    // 0.1 s on time, with a host time 3 s off: placed at the clock's now.
    mic.handleBuffer(sine(stereo, 4800, 440), clock.now() + 3.0);
    clock.advance(0.1 + 2.3);
    LogLines log;
    mic.handleBuffer(sine(stereo, 4800, 440), std::nullopt);

    std::lock_guard guard(seen->lock);
    EXPECT_EQ(seen->frames, (QStringList{"4800", "gap 110400", "4800"}));
    ASSERT_EQ(seen->gapFormats.size(), 1u);
    EXPECT_EQ(seen->gapFormats[0], mono(48000));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString(); // the writer logs gaps
    const auto health = mic.health();
    EXPECT_NEAR(health->missing, 2.3, 1e-6);
}

TEST(MicRecorder, MixesABufferLongerThanItsMixMemoryInPiecesAndAccountsItOnce)
{
    FedMic fed;
    MicRecorder& mic = *fed.mic;
    const auto& seen = fed.seen;
    ASSERT_TRUE(mic.start().ok());
    const uint32_t frames = MicRecorder::mixFrames * 2 + 100;
    // Silent but for one loud frame near the end: the level is that of the whole buffer.
    mic.handleBuffer(makeBuffer(AudioFormat{48000, 2, SampleType::Float32, false}, frames,
                                [&](uint32_t, uint32_t f) { return f == frames - 1 ? 0.5f : 0.0f; }),
                     std::nullopt);
    std::lock_guard guard(seen->lock);
    EXPECT_EQ(seen->frames, (QStringList{QString::number(MicRecorder::mixFrames),
                                         QString::number(MicRecorder::mixFrames), "100"}));
    const auto health = mic.health();
    EXPECT_NEAR(health->signal, double(frames) / 48000, 1e-9);
}

TEST(MicRecorder, StallCheckReopensAtMostEveryFifteenSeconds)
{
    ManualClock clock;
    FakeInputs inputs;
    AudioTee tee;
    MicRecorder mic(tee, clock, {{}, inputs.opener()});
    const double start = clock.now();
    ASSERT_TRUE(mic.start().ok());
    ASSERT_EQ(inputs.opened, 1);

    struct Step {
        double at;
        bool stalled;
        int opened;
    } steps[] = {
        {7.9, false, 1}, {8.0, true, 2}, {18.0, true, 2}, {24.0, true, 3},
    };
    for (const Step& s : steps) {
        clock.set(start + s.at);
        EXPECT_EQ(mic.restartIfStalled(), s.stalled) << s.at;
        EXPECT_TRUE(waitFor([&] { return inputs.opened == s.opened; })) << s.at << ": " << inputs.opened;
    }
    EXPECT_EQ(mic.health()->restarts, 2);

    // Heard signal resets the reference.
    mic.handleBuffer(sine(mono(48000), 4800, 440), std::nullopt);
    clock.advance(7.0);
    EXPECT_FALSE(mic.restartIfStalled());
}

TEST(MicRecorder, ADeviceChangeFromAReplacedInputIsIgnored)
{
    ManualClock clock;
    FakeInputs inputs;
    AudioTee tee;
    auto mic = std::make_unique<MicRecorder>(tee, clock, MicRecorder::Options{{}, inputs.opener()});
    ASSERT_TRUE(mic->start().ok());
    const uint64_t first = mic->engineGeneration();
    mic->configurationChanged(first);
    // The generation moves once the new input is open, after the opener was called.
    ASSERT_TRUE(waitFor([&] { return mic->engineGeneration() == first + 1; }));
    EXPECT_EQ(inputs.opened, 2);
    mic->configurationChanged(first); // posted by the engine that was replaced
    mic->configurationChanged(mic->engineGeneration());
    ASSERT_TRUE(waitFor([&] { return inputs.opened == 3; }));
    mic.reset(); // its control runs what was posted to it before it goes
    EXPECT_EQ(inputs.opened, 3);
}

TEST(MicRecorder, AfterStopNoBufferReachesAConsumer)
{
    FedMic fed;
    MicRecorder& mic = *fed.mic;
    const auto& seen = fed.seen;
    ASSERT_TRUE(mic.start().ok());
    mic.handleBuffer(sine(mono(48000), 480, 440), std::nullopt);
    const auto stopped = mic.stop();
    mic.handleBuffer(sine(mono(48000), 480, 440), std::nullopt);
    EXPECT_TRUE(stopped.heardSignal);
    EXPECT_EQ(seen->frames, QStringList{"480"});
    EXPECT_EQ(seen->finished, 1);
}

TEST(MicRecorder, WithoutAnyInputDeviceTheMeetingAudioIsEmpty)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    HostClock clock;
    AudioTee tee;
    MicRecorder mic(tee, clock, {QStringLiteral("no-such-microphone"), {}});
    const auto started = mic.start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().description(), "The meeting audio is empty.");
}

TEST(MicRecorder, RecordsSpeechFromAVirtualSourceIntoMicCaf)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    auto source = virtualMic("speech-mic");
    ASSERT_TRUE(source);
    const QString speech = speechFile("This is the microphone track of a meeting. It should be heard clearly, "
                                      "from the first word to the last one, for about five seconds.");
    const QString path = QDir(testsupport::freshDir("rec")).filePath("mic.caf");

    AudioTee tee;
    auto writer = std::make_shared<AudioFileWriter>(std::map<AudioTrack, QString>{{AudioTrack::Mic, path}});
    tee.add(writer);
    HostClock clock;
    MicRecorder mic(tee, clock, {QStringLiteral("speech-mic"), {}});
    ASSERT_TRUE(mic.start().ok());
    auto player = play("speech-mic-in", speech);
    ASSERT_TRUE(waitFor([&] { return mic.health()->signal >= 2.0; }, 30000)) << mic.health()->signal;
    const auto stopped = mic.stop();
    const double stoppedAt = mic.now();
    writer->finishAll();
    EXPECT_EQ(writer->firstFailure(), std::nullopt);
    EXPECT_TRUE(stopped.heardSignal);

    const TrackFile mic_ = readTrack(path);
    ASSERT_TRUE(mic_.ok);
    EXPECT_EQ(mic_.sampleRate, 48000);
    EXPECT_EQ(mic_.channels, 1);
    const auto health = mic.health();
    // The file holds exactly the timeline the accounting saw. That timeline follows the recorder's
    // clock from the first buffer to the stop (gaps are padded with silence), so it cannot outlast
    // the recording on that clock, and it holds at least the speech that was waited for.
    EXPECT_NEAR(double(mic_.frames()), health->written * 48000, 4096);
    EXPECT_LE(double(mic_.frames()) / 48000, stoppedAt - health->startedAt + 0.25);
    EXPECT_GE(double(mic_.frames()) / 48000, 2.0);
    float peak = 0;
    for (float v : mic_.samples)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);
}

TEST(MicRecorder, ASilentSourceTriggersOneReopenOnTheStallClock)
{
    NALTO_NEED_SERVICE(testsupport::pipewire());
    auto source = virtualMic("quiet-mic");
    ASSERT_TRUE(source);
    ManualClock clock;
    AudioTee tee;
    LogLines log;
    auto mic = std::make_unique<MicRecorder>(tee, clock, MicRecorder::Options{QStringLiteral("quiet-mic"), {}});
    ASSERT_TRUE(mic->start().ok());
    EXPECT_EQ(mic->engineGeneration(), 1u);
    clock.advance(8.0);
    EXPECT_TRUE(mic->restartIfStalled());
    EXPECT_TRUE(waitFor([&] { return mic->engineGeneration() == 2; }));
    clock.advance(10.0);
    EXPECT_TRUE(mic->restartIfStalled());
    EXPECT_EQ(mic->health()->restarts, 1);
    mic->stop();
    // Its control runs what was posted to it before it goes: a second reopen would have run and
    // said so by then.
    mic.reset();
    EXPECT_EQ(log.count(QStringLiteral("Reopening mic:")), 1) << qPrintable(log.lines().join(u'\n'));
}
