// The live feed: its bounded backlog, the clock of accepted audio, the reader's waits and ends, and the
// analyzer timeline.
#include "nalto/live/live_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

AudioFormat monoFloat(double rate)
{
    return {rate, 1, SampleType::Float32, false};
}

// A borrowed buffer of `frames` frames at `rate`, every sample `value`, as capture hands them over.
struct CapturedBuffer {
    std::vector<float> samples;
    AudioBuffer buffer;

    static CapturedBuffer make(double rate, std::uint32_t frames, float value = 0.25f)
    {
        std::vector<float> samples(frames == 0 ? 1 : frames, value);
        const AudioBuffer::Plane plane{samples.data(), std::uint32_t(samples.size() * sizeof(float))};
        auto buffer = AudioBuffer::borrow(monoFloat(rate), &plane, 1, frames);
        return {std::move(samples), std::move(*buffer)};
    }
};

void pushSeconds(LiveFeed& feed, double seconds, double rate = 1000)
{
    feed.push(CapturedBuffer::make(rate, std::uint32_t(std::lround(seconds * rate))).buffer);
}

TEST(AudioBacklog, DropsTheOldestOnlyWhileHeldExceedsTheLimit)
{
    struct Case {
        const char* name;
        std::vector<double> durations;
        double held;
        double dropped;
        std::size_t count;
    };
    const std::vector<Case> cases{
        {"eleven seconds drop the first", std::vector<double>(11, 1.0), 10, 1, 10},
        {"twelve seconds drop the first two", std::vector<double>(12, 1.0), 10, 2, 10},
        {"one long entry stays", {15.0}, 15, 0, 1},
        {"exactly the limit drops nothing", {4.0, 6.0}, 10, 0, 2},
        {"a long newest entry pushes out every older one", {2.0, 3.0, 12.0}, 12, 5, 1},
    };
    for (const Case& c : cases) {
        AudioBacklog<int> backlog(10.0);
        for (std::size_t i = 0; i < c.durations.size(); ++i)
            backlog.push(int(i), c.durations[i]);
        EXPECT_EQ(backlog.held(), c.held) << c.name;
        EXPECT_EQ(backlog.dropped(), c.dropped) << c.name;
        EXPECT_EQ(backlog.count(), c.count) << c.name;
    }
}

TEST(AudioBacklog, TakingAndClearingNeverCountAsDropped)
{
    AudioBacklog<int> backlog(10.0);
    backlog.push(1, 4.0);
    backlog.push(2, 4.0);
    EXPECT_EQ(backlog.take(), 1);
    EXPECT_EQ(backlog.held(), 4.0);
    backlog.clear();
    EXPECT_EQ(backlog.held(), 0.0);
    EXPECT_EQ(backlog.dropped(), 0.0);
    EXPECT_EQ(backlog.take(), std::nullopt);
}

TEST(LiveFeed, ItemsCarryConsecutiveStartsOnTheTrackClock)
{
    LiveFeed feed;
    for (int i = 0; i < 3; ++i)
        pushSeconds(feed, 0.5);
    for (double expected : {0.0, 0.5, 1.0}) {
        auto item = feed.next();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->start, expected);
        EXPECT_EQ(item->buffer.frameLength(), 500u);
    }
    EXPECT_EQ(feed.read().clock, 1.5);
}

TEST(LiveFeed, BuffersDroppedForTheLimitStillMoveTheClock)
{
    LiveFeed feed;
    for (int i = 0; i < 12; ++i)
        pushSeconds(feed, 1.0);
    const LiveFeed::Reading reading = feed.read();
    EXPECT_EQ(reading.held, 10.0);
    EXPECT_EQ(reading.dropped, 2.0);
    EXPECT_EQ(reading.clock, 12.0);
    EXPECT_EQ(feed.next()->start, 2.0);
}

TEST(LiveFeed, IgnoresBuffersWithoutFramesOrWithoutAUsableRate)
{
    // A rate of 0 must not queue an entry of infinite length: the backlog would never drop again.
    for (double rate : {0.0, -16000.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
        LiveFeed feed;
        pushSeconds(feed, 1.0);
        feed.push(CapturedBuffer::make(rate, 480).buffer);
        feed.push(CapturedBuffer::make(48000, 0).buffer);
        const LiveFeed::Reading reading = feed.read();
        EXPECT_EQ(reading.queued, 1u) << rate;
        EXPECT_EQ(reading.held, 1.0) << rate;
        EXPECT_EQ(reading.clock, 1.0) << rate;
        for (int i = 0; i < 11; ++i)
            pushSeconds(feed, 1.0);
        EXPECT_EQ(feed.read().held, 10.0) << rate;
        EXPECT_EQ(feed.read().dropped, 2.0) << rate;
    }
}

TEST(LiveFeed, KeepsItsOwnCopyOfEachBuffer)
{
    LiveFeed feed;
    CapturedBuffer captured = CapturedBuffer::make(16000, 160, 0.5f);
    feed.push(captured.buffer);
    std::fill(captured.samples.begin(), captured.samples.end(), -1.0f);
    auto item = feed.next();
    ASSERT_TRUE(item);
    std::uint32_t stride = 0;
    const float* samples = item->buffer.floatChannel(0, &stride);
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples[0], 0.5f);
    EXPECT_EQ(samples[159], 0.5f);
}

TEST(LiveFeed, TheReaderWaitsAndWakesOnAPushOrAFinish)
{
    {
        LiveFeed feed;
        auto reader = std::async(std::launch::async, [&feed] { return feed.next(); });
        EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
        pushSeconds(feed, 0.25);
        auto item = reader.get();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->start, 0.0);
    }
    {
        LiveFeed feed;
        auto reader = std::async(std::launch::async, [&feed] { return feed.next(); });
        EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
        feed.finish();
        EXPECT_FALSE(reader.get());
    }
    {
        LiveFeed feed;
        std::stop_source stop;
        auto reader = std::async(std::launch::async, [&feed, &stop] { return feed.next(stop.get_token()); });
        EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
        stop.request_stop();
        EXPECT_FALSE(reader.get());
    }
}

TEST(LiveFeed, AfterFinishTheQueueDrainsInOrderThenEnds)
{
    LiveFeed feed;
    pushSeconds(feed, 1.0);
    pushSeconds(feed, 2.0);
    feed.finish();
    pushSeconds(feed, 1.0);
    EXPECT_EQ(feed.read().clock, 3.0);
    EXPECT_EQ(feed.next()->start, 0.0);
    EXPECT_EQ(feed.next()->start, 1.0);
    EXPECT_FALSE(feed.next());
    EXPECT_FALSE(feed.next());
}

TEST(LiveFeed, AfterCloseNothingIsDeliveredAndNothingMoreCountsAsDropped)
{
    LiveFeed feed;
    for (int i = 0; i < 11; ++i)
        pushSeconds(feed, 1.0);
    feed.close();
    pushSeconds(feed, 1.0);
    EXPECT_FALSE(feed.next());
    const LiveFeed::Reading reading = feed.read();
    EXPECT_EQ(reading.held, 0.0);
    EXPECT_EQ(reading.dropped, 1.0);
    EXPECT_EQ(reading.clock, 11.0);
    EXPECT_TRUE(reading.finished);
    EXPECT_TRUE(reading.closed);
}

TEST(AnalyzerTimeline, JumpsOnlyPastATenthOfASecondAndNeverBack)
{
    struct Case {
        std::int64_t nextFrame;
        double seconds;
        std::int64_t start;
    };
    const std::vector<Case> cases{
        {0, 0.05, 0},               // within the 1,600-frame tolerance
        {0, 5.0, 80000},            // a first buffer late on the track
        {160000, 10.2, 163200},     // a real gap
        {160000, 10.1, 160000},     // exactly the tolerance past nextFrame
        {160000, 9.9, 160000},      // before nextFrame: never backwards
    };
    for (const Case& c : cases) {
        AnalyzerTimeline timeline{16000, c.nextFrame};
        EXPECT_EQ(timeline.startFrame(1600, c.seconds), c.start) << c.seconds;
        EXPECT_EQ(timeline.nextFrame, c.start + 1600) << c.seconds;
    }
}

} // namespace
