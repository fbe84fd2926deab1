// The handoff between a capture thread and the live preview's reader: what is written comes out in
// order and in full, a reader that falls behind costs only the audio that found no slot (which comes
// back as silence so the track's clock holds), and nothing written after the end is read.
#include "nalto/live/audio_handoff.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

// A planar buffer whose sample of frame f, channel c is `first + f` (negated on the second channel).
AudioBuffer counting(uint32_t frames, uint32_t channels, float first, double rate = 48000)
{
    std::optional<AudioBuffer> buffer = AudioBuffer::make({rate, channels, SampleType::Float32, false}, std::max(frames, 1u));
    EXPECT_TRUE(buffer);
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t stride = 0;
        float* samples = buffer->mutableFloatChannel(c, &stride);
        for (uint32_t f = 0; f < frames; ++f)
            samples[f * stride] = (c == 0 ? 1.0f : -1.0f) * (first + float(f));
    }
    buffer->setFrameLength(frames);
    return std::move(*buffer);
}

struct Read {
    std::vector<float> left; // the first channel of every frame read, in order
    QStringList pieces;      // "frames", with "<" when not a buffer's first and ">" when not its last
    double gaps = 0;
    double seconds = 0; // gaps and frames
    uint32_t chunks = 0;
};

uint32_t readAll(AudioHandoff& handoff, Read& out)
{
    return handoff.read([&](const AudioHandoff::Chunk& chunk) {
        ++out.chunks;
        out.pieces << QStringLiteral("%1%2%3").arg(chunk.first ? "" : "<").arg(chunk.frames).arg(chunk.last ? "" : ">");
        out.gaps += chunk.gapBefore;
        out.seconds += chunk.gapBefore + chunk.frames / chunk.sampleRate;
        const std::optional<AudioBuffer> buffer = chunk.buffer();
        ASSERT_TRUE(buffer);
        EXPECT_TRUE(buffer->format().interleaved);
        for (uint32_t f = 0; f < chunk.frames; ++f) {
            out.left.push_back(chunk.samples[f * chunk.channels]);
            if (chunk.channels == 2) {
                EXPECT_EQ(chunk.samples[f * 2 + 1], -chunk.samples[f * 2]);
            }
        }
    });
}

TEST(AudioHandoff, PassesEveryFrameInOrderSplittingLongBuffersAndCarryingGaps)
{
    AudioHandoff handoff(8);
    handoff.write(counting(100, 2, 0));
    // Longer than one slot of stereo (4096 frames): two slots.
    handoff.write(counting(5000, 2, 100));
    handoff.writeGap(0.25);
    handoff.write(counting(10, 1, 5100, 16000)); // another format
    // Nothing to read, ignored.
    handoff.write(counting(0, 2, 0));
    float zeros[20] = {};
    const AudioBuffer::Plane plane{zeros, sizeof zeros};
    const std::optional<AudioBuffer> noRate = AudioBuffer::borrow({0, 2, SampleType::Float32, true}, &plane, 1, 10);
    ASSERT_TRUE(noRate);
    handoff.write(*noRate);

    Read read;
    EXPECT_EQ(readAll(handoff, read), 4u);
    EXPECT_EQ(read.pieces, QStringList({"100", "4096>", "<904", "10"}));
    ASSERT_EQ(read.left.size(), 5110u);
    for (size_t i = 0; i < read.left.size(); ++i)
        ASSERT_EQ(read.left[i], float(i)) << i;
    EXPECT_DOUBLE_EQ(read.gaps, 0.25);
    EXPECT_DOUBLE_EQ(read.seconds, 5100 / 48000.0 + 0.25 + 10 / 16000.0);
    EXPECT_EQ(handoff.droppedFrames(), 0u);
    EXPECT_EQ(readAll(handoff, read), 0u);
}

TEST(AudioHandoff, AReaderThatFallsBehindLosesOnlyWhatFoundNoSlotAndKeepsTheClock)
{
    AudioHandoff handoff(4);
    for (int i = 0; i < 6; ++i)
        handoff.write(counting(1000, 2, float(i * 1000)));
    EXPECT_EQ(handoff.droppedFrames(), 2000u);
    EXPECT_DOUBLE_EQ(handoff.droppedSeconds(), 2000 / 48000.0);

    Read read;
    EXPECT_EQ(readAll(handoff, read), 4u);
    ASSERT_EQ(read.left.size(), 4000u);
    EXPECT_EQ(read.left.back(), 3999.0f);
    // The next buffer that finds a slot carries the lost audio as silence before it.
    handoff.write(counting(1000, 2, 6000));
    EXPECT_EQ(readAll(handoff, read), 1u);
    EXPECT_DOUBLE_EQ(read.gaps, 2000 / 48000.0);
    EXPECT_DOUBLE_EQ(read.seconds, 7000 / 48000.0);
    EXPECT_EQ(read.left.back(), 6999.0f);
}

TEST(AudioHandoff, NothingWrittenAfterTheEndIsRead)
{
    AudioHandoff handoff(8);
    handoff.write(counting(10, 1, 0));
    handoff.finish();
    EXPECT_FALSE(handoff.finishedAndRead());
    handoff.write(counting(10, 1, 10)); // a late buffer
    Read read;
    EXPECT_EQ(readAll(handoff, read), 1u);
    EXPECT_EQ(read.left.size(), 10u);
    EXPECT_TRUE(handoff.finishedAndRead());
    handoff.finish(); // once is enough
    EXPECT_EQ(readAll(handoff, read), 0u);
}

// A writer and a reader on their own threads: with room enough nothing is lost and every sample comes
// in order; with a small ring the clock still adds up to everything written.
TEST(AudioHandoff, AWriterAndAReaderOnTheirOwnThreads)
{
    for (const uint32_t slotCount : {512u, 2u}) {
        SCOPED_TRACE(slotCount);
        AudioHandoff handoff(slotCount);
        constexpr int buffers = 400;
        std::thread writer([&] {
            for (int i = 0; i < buffers; ++i)
                handoff.write(counting(480, 2, float(i * 480)));
            handoff.finish();
        });
        Read read;
        while (!handoff.finishedAndRead())
            readAll(handoff, read);
        writer.join();
        // Every frame was either read or dropped, and only dropped audio came back as silence.
        EXPECT_NEAR(read.seconds - read.gaps + handoff.droppedSeconds(), buffers * 0.01, 1e-9);
        EXPECT_LE(read.gaps, handoff.droppedSeconds() + 1e-12);
        if (slotCount == 512u) {
            EXPECT_EQ(handoff.droppedFrames(), 0u);
            ASSERT_EQ(read.left.size(), size_t(buffers * 480));
            for (size_t i = 0; i < read.left.size(); ++i)
                ASSERT_EQ(read.left[i], float(i)) << i;
        } else {
            // Samples that came through are still in order.
            for (size_t i = 1; i < read.left.size(); ++i)
                ASSERT_GT(read.left[i], read.left[i - 1]) << i;
        }
    }
}

} // namespace
