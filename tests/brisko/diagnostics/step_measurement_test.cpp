#include "brisko/diagnostics/step_measurement.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brisko::diagnostics;

TEST(StepMeasurement, RoundsToSignificantDigitsWithCaps)
{
    const struct {
        double value;
        int digits;
        double cap;
        double expected;
    } cases[] = {
        {1234.5, 2, 1e9, 1200}, {0.04567, 2, 1e9, 0.046}, {99.96, 2, 1e9, 100}, {90000, 2, 86400, 86400},
        {std::nan(""), 2, 1e9, 0}, {std::numeric_limits<double>::infinity(), 2, 1e9, 0}, {0, 2, 1e9, 0}, {-5, 2, 1e9, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(roundedSignificant(c.value, c.digits, c.cap), c.expected) << c.value;
}

TEST(StepMeasurement, FinishesCoarseAndFineSteps)
{
    const ResourceUsage before{10, 100 << 20, 0, 0};
    ResourceUsage after = before;
    after.cpuSeconds = 730;
    // A recording: CPU per second, no seconds, one digit of CPU.
    MetricStep recording = StepMeasurement::compute("recording", {}, 3600, before, after, 200 << 20, {}, true);
    EXPECT_EQ(recording.seconds, std::nullopt);
    EXPECT_DOUBLE_EQ(*recording.ratio, 0.2);
    EXPECT_DOUBLE_EQ(*recording.cpuSec, 700);
    EXPECT_DOUBLE_EQ(*recording.peakMemMB, 200);
    // Audio seconds: elapsed per audio second.
    EXPECT_DOUBLE_EQ(*StepMeasurement::compute("transcription", {}, 90, before, after, 0, 1800.0, false).ratio, 0.05);
    const MetricStep zeroAudio = StepMeasurement::compute("transcription", {}, 90, before, after, 0, 0.0, false);
    EXPECT_EQ(zeroAudio.seconds, std::nullopt);
    EXPECT_EQ(zeroAudio.ratio, std::nullopt);
    // Neither: two digits of seconds, no ratio; capped at a day.
    const MetricStep build = StepMeasurement::compute("build", {}, 95.3, before, after, 0, {}, false);
    EXPECT_DOUBLE_EQ(*build.seconds, 95);
    EXPECT_EQ(build.ratio, std::nullopt);
    EXPECT_DOUBLE_EQ(*StepMeasurement::compute("build", {}, 30 * 3600, before, after, 0, {}, false).seconds, 86400);
    // Counters that could not be read leave only the name and the peak.
    const MetricStep blind = StepMeasurement::compute("verify", {}, 5, std::nullopt, after, 3 << 20, {}, false);
    EXPECT_EQ(blind, (MetricStep{"verify", {}, {}, {}, {}, {}, 3.0, {}, {}, {}, {}, {}, {}, {}}));
}

TEST(StepMeasurement, MeasuresARealStep)
{
    StepMeasurement measurement(false);
    volatile double sink = 0;
    for (int i = 0; i < 2000000; ++i)
        sink = sink + i * 0.5;
    const MetricStep step = measurement.finish("build");
    EXPECT_EQ(step.step, "build");
    ASSERT_TRUE(step.seconds.has_value());
    EXPECT_GT(*step.peakMemMB, 0);
    EXPECT_EQ(step.memoryPressure, std::nullopt);
    EXPECT_EQ(StepMeasurement(true).finish("summary").memoryPressure, "normal");
}
