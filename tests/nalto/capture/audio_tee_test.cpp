#include "nalto/capture/audio_tee.h"

#include "capture_fixture.h"

#include <gtest/gtest.h>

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

TEST(AudioTee, ZeroFilledCopyKeepsFormatAndFrameLength)
{
    const AudioFormat stereo{44100, 2, SampleType::Float32, true};
    const AudioBuffer empty = makeBuffer(stereo, 0, [](uint32_t, uint32_t) { return 1.0f; });
    const auto emptyCopy = AudioTee::zeroFilledCopy(empty);
    ASSERT_TRUE(emptyCopy);
    EXPECT_EQ(emptyCopy->frameLength(), 0u);
    EXPECT_EQ(emptyCopy->frameCapacity(), 1u);
    EXPECT_EQ(emptyCopy->format(), stereo);

    const AudioBuffer full = makeBuffer(stereo, 64, [](uint32_t, uint32_t) { return 1.0f; });
    const auto copy = AudioTee::zeroFilledCopy(full);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->frameLength(), 64u);
    for (uint32_t c = 0; c < 2; ++c) {
        uint32_t stride = 0;
        const float* s = copy->floatChannel(c, &stride);
        for (uint32_t f = 0; f < 64; ++f)
            EXPECT_EQ(s[f * stride], 0.0f);
    }
}
