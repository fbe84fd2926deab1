// A live lane's two data paths: buffers converted and placed on the analyzer's time line, and results
// turned into provisional and finished lines.
#include "nalto/live/live_collector.h"
#include "nalto/live/live_input.h"

#include "log_capture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;
using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

const AudioFormat kTarget{16000, 1, SampleType::Float32, false};

// An owned buffer of `frames` frames of a 440 Hz tone in `format`.
AudioBuffer tone(const AudioFormat& format, std::uint32_t frames)
{
    AudioFormat made = format;
    if (!(made.sampleRate > 0) || !std::isfinite(made.sampleRate))
        made.sampleRate = 1; // make() wants a usable rate; the copy below keeps the format asked for
    auto buffer = AudioBuffer::make(made, frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t c = 0; c < made.channels; ++c) {
        std::uint32_t stride = 0;
        float* samples = buffer->mutableFloatChannel(c, &stride);
        for (std::uint32_t f = 0; f < frames; ++f)
            samples[f * stride] = 0.3f * float(std::sin(2 * M_PI * 440 * f / 48000.0));
    }
    if (made.sampleRate == format.sampleRate)
        return std::move(*buffer);
    const AudioBuffer::Plane plane = buffer->plane(0);
    auto relabelled = AudioBuffer::borrow(format, &plane, 1, frames);
    return std::move(*AudioBuffer::copy(*relabelled));
}

TEST(LiveConverter, PassesTheTargetFormatThroughAndSizesItsOutputByTheRate)
{
    LiveConverter converter(kTarget, AudioTrack::Mic);
    AudioBuffer same = tone(kTarget, 160);
    const void* data = same.plane(0).data;
    auto passed = converter.convert(std::move(same));
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->plane(0).data, data);

    auto converted = converter.convert(tone({48000, 2, SampleType::Float32, true}, 4800));
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->frameCapacity(), 1632u);
    EXPECT_EQ(converted->format(), kTarget);
    EXPECT_GT(converted->frameLength(), 0u);
    EXPECT_LE(converted->frameLength(), 1632u);

    // One resampler per input format carries on across buffers: 1 s in gives 1 s out, less the
    // resampler's delay (about 30 ms) that the next buffer brings out.
    std::uint32_t out = converted->frameLength();
    for (int i = 1; i < 10; ++i)
        out += converter.convert(tone({48000, 2, SampleType::Float32, true}, 4800))->frameLength();
    EXPECT_NEAR(double(out), 16000.0 - 320.0, 320.0);

    struct Case {
        std::uint32_t frames;
        double from;
        double to;
        std::uint32_t capacity;
    };
    for (const Case& c : {Case{4800, 48000, 16000, 1632}, Case{480, 44100, 16000, 206}, Case{0, 48000, 16000, 32},
                          Case{100, 8000, 16000, 232}})
        EXPECT_EQ(LiveConverter::outputCapacity(c.frames, c.from, c.to), c.capacity) << c.frames << " " << c.from;
}

TEST(LiveConverter, LogsTheFirstFailureOfEachFormatOnce)
{
    LogCapture log;
    LiveConverter converter(kTarget, AudioTrack::Remote);
    const AudioFormat zero{0, 1, SampleType::Float32, false};
    const AudioFormat negative{-8000, 1, SampleType::Float32, false};
    EXPECT_FALSE(converter.convert(tone(zero, 480)));
    EXPECT_FALSE(converter.convert(tone(zero, 480)));
    EXPECT_FALSE(converter.convert(tone(negative, 480)));
    EXPECT_FALSE(converter.convert(tone(zero, 480)));
    EXPECT_EQ(log.count(QStringLiteral("Live remote: can't convert 0.000000 Hz to 16000.000000 Hz")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Live remote: can't convert -8000.000000 Hz to 16000.000000 Hz")), 1);
}

TEST(LiveInput, SkipsWhatCannotBeConvertedAndEndsExactlyWhenTheFinishedFeedIsDrained)
{
    LiveFeed feed;
    LiveConverter converter(kTarget, AudioTrack::Mic);
    // The first item (which chose the format) cannot be converted; the feed's items can.
    LiveFeed::Item first{tone({0, 1, SampleType::Float32, false}, 160), 0.0};
    feed.push(tone(kTarget, 1600));          // 0.0 … 0.1 s
    feed.push(tone(kTarget, 1600));          // 0.1 … 0.2 s
    feed.skip(0.5);                          // capture missed half a second
    feed.push(tone(kTarget, 1600));          // 0.7 s
    feed.finish();
    int ended = 0;
    LiveInput input(feed, converter, std::move(first), [&ended] { ++ended; });

    std::vector<std::int64_t> starts;
    for (int i = 0; i < 3; ++i) {
        auto block = input.next({});
        ASSERT_TRUE(block.ok());
        ASSERT_TRUE(block.value());
        EXPECT_EQ(block.value()->size(), 1600u);
        starts.push_back(*input.startFrame());
        EXPECT_EQ(ended, 0);
    }
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 1600, 11200}));
    auto end = input.next({});
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end.value());
    EXPECT_EQ(ended, 1);
}

// Results as a Whisper lane hands them out, on a clock the test sets.
class LiveCollectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&transcript, &LiveTranscript::provisionalChanged, [this] {
            const auto line = transcript.provisional().find(AudioTrack::Mic);
            shown << (line == transcript.provisional().end() ? QStringLiteral("-") : line->second.text);
            if (line != transcript.provisional().end())
                ids << line->second.id;
        });
    }

    AnalyzerResult result(double start, const char* text, bool isFinal)
    {
        AnalyzerResult r;
        r.isFinal = isFinal;
        r.start = start;
        r.end = start + 0.5;
        r.runs = {TimedRun{start, start + 0.5, QString::fromUtf8(text), 0.9}};
        return r;
    }

    void at(std::chrono::milliseconds t) { now = std::chrono::steady_clock::time_point(t); }

    // Ends the collector while the main thread serves its changes.
    std::optional<QString> finish(std::optional<QString> failure = std::nullopt)
    {
        collector.finish(failure);
        EXPECT_TRUE(QTest::qWaitFor([this] { return feed.read().closed; }, 10000));
        return collector.wait();
    }

    LiveTranscript transcript{TranscriptionLocale::enUS, std::make_shared<LiveDictionary>(nullptr)};
    WhisperTranscriber::ProbeTally tally;
    LiveFeed feed;
    std::chrono::steady_clock::time_point now;
    LiveCollector collector{AudioTrack::Mic, &transcript, tally, feed, {}, [this] { return now; }};
    QStringList shown;
    QList<QUuid> ids;
};

TEST_F(LiveCollectorTest, ThrottlesVolatileResultsButAppliesEveryFinalAtOnce)
{
    for (int k = 0; k < 10; ++k) {
        at(std::chrono::milliseconds(100 * k));
        collector.add(result(0.1 * k, qPrintable(QStringLiteral("v%1").arg(k)), false));
        if (k == 4) {
            at(450ms);
            collector.add(result(0, "settled words", true));
        }
    }
    EXPECT_FALSE(finish());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("v0"), QStringLiteral("v3"), QStringLiteral("-"), QStringLiteral("v6"),
                                  QStringLiteral("v9")}));
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(ids[0], ids[1]); // kept until the final
    EXPECT_NE(ids[2], ids[1]); // new after it
    EXPECT_EQ(ids[2], ids[3]);
    ASSERT_EQ(transcript.finished().size(), 1u);
    EXPECT_EQ(transcript.finished()[0].text, QStringLiteral("settled words"));
    EXPECT_EQ(tally.read().words, 2);
    EXPECT_TRUE(feed.read().closed);
}

TEST_F(LiveCollectorTest, ABlankVolatileTextRemovesTheProvisionalLine)
{
    at(0ms);
    collector.add(result(0, "hello", false));
    at(300ms);
    collector.add(result(0, "  \n", false));
    EXPECT_FALSE(finish());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("hello"), QStringLiteral("-")}));
    EXPECT_TRUE(transcript.provisional().empty());
}

TEST_F(LiveCollectorTest, EndsWithTheFailureOfTheResultsAndAppliesNothingAfterACancel)
{
    at(0ms);
    collector.add(result(0, "first", true));
    EXPECT_EQ(finish(QStringLiteral("The engine failed.")), QStringLiteral("The engine failed."));
    EXPECT_EQ(transcript.finished().size(), 1u);

    LiveFeed other;
    LiveCollector cancelled(AudioTrack::Mic, &transcript, tally, other, {});
    cancelled.cancel();
    cancelled.add(result(1, "late", true));
    cancelled.finish();
    EXPECT_FALSE(cancelled.wait());
    QCoreApplication::processEvents();
    EXPECT_EQ(transcript.finished().size(), 1u);
    EXPECT_TRUE(other.read().closed);
}

} // namespace
