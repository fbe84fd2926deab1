#include "nalto/capture/mic_health.h"

#include <gtest/gtest.h>

namespace {

// Feeds `seconds` of buffers of `step` seconds with one peak level, each exactly on time.
void feed(MicHealth& h, double from, double seconds, float peak, double step = 0.1)
{
    for (double t = from; t < from + seconds - 1e-9; t += step)
        h.record(t, step, peak);
}

} // namespace

TEST(MicHealth, AGapCountsOnlyWhenMoreThanHalfASecondLate)
{
    MicHealth h = MicHealth::startingAt(100);
    EXPECT_EQ(h.record(100, 1.0, 0.2f), 0.0);
    EXPECT_EQ(h.record(101.4, 1.0, 0.2f), 0.0); // 0.4 s late: not a gap
    EXPECT_DOUBLE_EQ(h.written, 2.0);
    const double gap = h.record(102.6, 1.0, 0.2f); // 0.6 s after the 2 s already written
    EXPECT_NEAR(gap, 0.6, 1e-9);
    EXPECT_NEAR(h.written, 3.6, 1e-9);
    EXPECT_NEAR(h.missing, 0.6, 1e-9);
}

TEST(MicHealth, SignalAndAudibleThresholds)
{
    struct Case {
        float peak;
        double signal, audible, missing;
    } cases[] = {
        {0.0005f, 1, 0, 0},
        {0.001f, 1, 1, 0},
        {0.0f, 0, 0, 1},
        {std::nanf(""), 0, 0, 1},
    };
    for (const Case& c : cases) {
        MicHealth h = MicHealth::startingAt(0);
        h.record(0, 1.0, c.peak);
        EXPECT_EQ(h.signal, c.signal) << c.peak;
        EXPECT_EQ(h.audible, c.audible) << c.peak;
        EXPECT_EQ(h.missing, c.missing) << c.peak;
        EXPECT_EQ(h.lastSignalAt.has_value(), c.signal > 0) << c.peak;
    }
}

TEST(MicHealth, WarningTexts)
{
    const QString noAudio = QStringLiteral(
        "Your microphone picked up no audio, so this transcript has no \u201CMe\u201D lines. Check that Nalto has "
        "Microphone access in your system\u2019s privacy settings.");

    // Every buffer silent, for the whole call.
    MicHealth zeros = MicHealth::startingAt(0);
    feed(zeros, 0, 60, 0.0f);
    EXPECT_EQ(zeros.warning(60), noAudio);

    // Thirty minutes of speech with one 12-second stall.
    MicHealth stall = MicHealth::startingAt(0);
    feed(stall, 0, 900, 0.3f, 1.0);
    EXPECT_NEAR(stall.record(912, 1.0, 0.3f), 12.0, 1e-9);
    feed(stall, 913, 887, 0.3f, 1.0);
    EXPECT_EQ(stall.warning(1800), QStringLiteral("Your microphone picked up nothing for 12 s of this call; anything "
                                                  "you said then is missing from the transcript."));

    // Signal throughout, but the last buffer ended 11 s before stop: the tail counts.
    MicHealth tail = MicHealth::startingAt(0);
    feed(tail, 0, 100, 0.3f, 1.0);
    EXPECT_EQ(tail.warning(111), QStringLiteral("Your microphone picked up nothing for 11 s of this call; anything "
                                                "you said then is missing from the transcript."));

    // 9.9 s missing in total: no warning.
    MicHealth almost = MicHealth::startingAt(0);
    feed(almost, 0, 100, 0.3f, 1.0);
    EXPECT_EQ(almost.warning(109.9), std::nullopt);
}
