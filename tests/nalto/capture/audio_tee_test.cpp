#include "nalto/capture/audio_tee.h"

#include "capture_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace capturetest;

namespace {

struct Seen {
    QString consumer;
    AudioTrack track;
    uint32_t frames;
    float firstSample;
    const void* data;
};

class Recording : public AudioConsumer {
public:
    Recording(QString name, std::vector<Seen>* log) : m_name(std::move(name)), m_log(log) {}
    void consume(const AudioBuffer& buffer, AudioTrack track) override
    {
        uint32_t stride = 1;
        const float* s = buffer.floatChannel(0, &stride);
        m_log->push_back({m_name, track, buffer.frameLength(), s && buffer.frameLength() ? s[0] : -1.0f,
                          buffer.plane(0).data});
    }
    void gap(uint64_t frames, const AudioFormat&, AudioTrack track) override
    {
        m_log->push_back({m_name + " gap", track, uint32_t(frames), 0, nullptr});
    }
    void finish(AudioTrack track) override { m_log->push_back({m_name + " finish", track, 0, 0, nullptr}); }

private:
    QString m_name;
    std::vector<Seen>* m_log;
};

} // namespace

TEST(AudioTrack, RawTextIsExact)
{
    EXPECT_EQ(rawValue(AudioTrack::Mic), "mic");
    EXPECT_EQ(rawValue(AudioTrack::Remote), "remote");
    EXPECT_EQ(audioTrackFromRaw("remote"), AudioTrack::Remote);
    EXPECT_EQ(audioTrackFromRaw("mic"), AudioTrack::Mic);
    EXPECT_EQ(audioTrackFromRaw("Remote"), std::nullopt);
    EXPECT_EQ(audioTrackFromRaw(""), std::nullopt);
}

TEST(AudioTee, WithoutConsumersDoesNothing)
{
    AudioTee tee;
    tee.setPaused(true);
    tee.receive(sine(mono(48000), 10, 440), AudioTrack::Mic);
    EXPECT_TRUE(tee.consumers().empty());
}

TEST(AudioTee, DeliversEveryBufferOfBothTracksInRegistrationOrder)
{
    std::vector<Seen> log;
    AudioTee tee;
    tee.add(std::make_shared<Recording>("A", &log));
    tee.add(std::make_shared<Recording>("B", &log));
    tee.receive(sine(mono(48000), 100, 440, 7), AudioTrack::Mic);
    tee.receive(sine(mono(44100), 200, 440, 9), AudioTrack::Remote);
    tee.finish(AudioTrack::Mic);
    ASSERT_EQ(log.size(), 6u);
    const QStringList order = {"A", "B", "A", "B", "A finish", "B finish"};
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].consumer, order[int(i)]) << i;
    EXPECT_EQ(log[0].track, AudioTrack::Mic);
    EXPECT_EQ(log[2].track, AudioTrack::Remote);
    EXPECT_EQ(log[2].frames, 200u);
}

TEST(AudioTee, PausedTimeBecomesZerosOfTheSameShapeAndResumeDeliversTheBufferItself)
{
    std::vector<Seen> log;
    AudioTee tee;
    tee.add(std::make_shared<Recording>("A", &log));
    const AudioBuffer loud = makeBuffer(mono(48000), 480, [](uint32_t, uint32_t) { return 0.75f; });

    tee.setPaused(true);
    tee.receive(loud, AudioTrack::Mic);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].frames, 480u);
    EXPECT_EQ(log[0].firstSample, 0.0f);
    EXPECT_NE(log[0].data, loud.plane(0).data);

    tee.setPaused(false);
    tee.receive(loud, AudioTrack::Mic);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].firstSample, 0.75f);
    EXPECT_EQ(log[1].data, loud.plane(0).data);
}

TEST(AudioTee, PausedBuffersLargerThanTheSharedSilenceComeAsSeveralZeroBuffers)
{
    std::vector<Seen> log;
    AudioTee tee;
    tee.add(std::make_shared<Recording>("A", &log));
    const AudioFormat stereo{48000, 2, SampleType::Float32, true};
    tee.setPaused(true);
    tee.receive(makeBuffer(stereo, 20000, [](uint32_t, uint32_t) { return 1.0f; }), AudioTrack::Remote);
    tee.receive(makeBuffer(stereo, 0, [](uint32_t, uint32_t) { return 1.0f; }), AudioTrack::Remote);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].frames, 8192u); // 64 KiB of stereo float
    EXPECT_EQ(log[1].frames, 8192u);
    EXPECT_EQ(log[2].frames, 20000u - 2 * 8192u);
    EXPECT_EQ(log[3].frames, 0u); // an empty buffer stays one empty buffer
    for (const Seen& seen : log)
        EXPECT_EQ(seen.firstSample, seen.frames ? 0.0f : -1.0f);
}

TEST(AudioTee, SilenceKeepsTheFormatAndIsZeroInEveryLayout)
{
    struct Case {
        AudioFormat format;
        uint32_t frames, expected;
    } cases[] = {
        {AudioFormat{44100, 2, SampleType::Float32, true}, 64, 64},
        {AudioFormat{48000, 3, SampleType::Float32, false}, 100000, 16384},
        {AudioFormat{48000, 2, SampleType::Int16, true}, 100000, 16384},
        {AudioFormat{48000, 1, SampleType::Float32, false}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto zeros = AudioTee::silence(c.format, c.frames);
        ASSERT_TRUE(zeros) << c.format.description().toStdString();
        EXPECT_EQ(zeros->format(), c.format);
        EXPECT_EQ(zeros->frameLength(), c.expected);
        EXPECT_GE(zeros->frameCapacity(), std::max(c.expected, 1u));
        std::vector<float> samples(size_t(zeros->frameLength()) * c.format.channels, 1.0f);
        zeros->copyInterleavedFloats(samples.data());
        for (float v : samples)
            ASSERT_EQ(v, 0.0f);
    }
    EXPECT_FALSE(AudioTee::silence(AudioFormat{48000, 20000, SampleType::Float32, true}, 1)); // no frame fits
    EXPECT_FALSE(AudioTee::silence(AudioFormat{48000, 0, SampleType::Float32, true}, 1));
}

TEST(AudioTee, AGapReachesEveryConsumerAsWholeFrames)
{
    std::vector<Seen> log;
    AudioTee tee;
    tee.add(std::make_shared<Recording>("A", &log));
    tee.add(std::make_shared<Recording>("B", &log));
    tee.receiveGap(2.3, mono(48000), AudioTrack::Mic);
    tee.receiveGap(0.00001, mono(48000), AudioTrack::Mic); // under a frame: nothing
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].consumer, "A gap");
    EXPECT_EQ(log[1].consumer, "B gap");
    EXPECT_EQ(log[0].frames, 110400u);
}

TEST(AudioTee, GapFrames)
{
    constexpr uint64_t most = 4294967295u;
    struct Case {
        double seconds, rate;
        uint64_t frames;
    } cases[] = {
        {2.3, 48000, 110400},      // 110399.99999999999 in binary floating point
        {1.5, 44100, 66150},
        {0.00003, 48000, 1},       // 1.44 frames
        {0.00001, 48000, 0},
        {86400 * 2, 48000, most},  // two days: the 32-bit count
        {1e300, 48000, most},
        {-1, 48000, 0},
        {std::nan(""), 48000, 0},
        {1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioTee::gapFrames(c.seconds, c.rate), c.frames) << c.seconds << " s at " << c.rate;
}
