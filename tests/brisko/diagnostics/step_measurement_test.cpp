#include "brisko/diagnostics/step_measurement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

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
    // Watched, with no warning all along: "normal".
    EXPECT_EQ(StepMeasurement(true, [] { return 0; }).finish("summary").memoryPressure, "normal");
}

TEST(StepMeasurement, RoundsAsPrintfDoesOverManyDecades)
{
    // The rounding must give the numbers "%.*g" and strtod give, which reports were always made with.
    const double mantissas[] = {1.0, 1.05, 1.15, 1.25, 2.5, 3.3333333, 4.45, 5.55, 6.5, 7.7777, 9.49, 9.5, 9.95, 9.9999};
    int compared = 0;
    for (int digits = 1; digits <= 4; ++digits) {
        for (int exponent = -30; exponent <= 30; ++exponent) {
            for (double mantissa : mantissas) {
                const double value = mantissa * std::pow(10.0, exponent);
                char text[64];
                std::snprintf(text, sizeof text, "%.*g", digits, value);
                const double expected = std::strtod(text, nullptr);
                ASSERT_EQ(roundedSignificant(value, digits, std::numeric_limits<double>::max()), expected)
                    << value << " with " << digits << " digits";
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

TEST(StepMeasurement, ReadsTheMemoryPressureLevel)
{
    const struct {
        const char* text;
        std::optional<int> level;
    } cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=3920274\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=2560597\n", 0},
        {"some avg10=9.99 avg60=30.00 avg300=0.00 total=1\nfull avg10=9.99 avg60=0.00 avg300=0.00 total=1\n", 0},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=2.50 avg60=0.00 avg300=0.00 total=1\n", 1},
        {"some avg10=55.10 avg60=0.00 avg300=0.00 total=1\nfull avg10=10.00 avg60=0.00 avg300=0.00 total=1\n", 2},
        {"some avg10=12.00 avg60=0.00 avg300=0.00 total=1\n", 1},
        {"", std::nullopt},
        {"nothing to see\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pressureLevel(c.text), c.level) << c.text;
    EXPECT_EQ(pressureLabel(0), "normal");
    EXPECT_EQ(pressureLabel(1), "warn");
    EXPECT_EQ(pressureLabel(2), "critical");
}

// A pressure source that plays its levels in turn, then repeats the last.
struct ScriptedPressure {
    std::vector<int> levels;
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    PressureSource source() const
    {
        return [levels = levels, calls = calls] {
            const int index = calls->fetch_add(1);
            return levels[std::min<std::size_t>(std::size_t(index), levels.size() - 1)];
        };
    }
};

TEST(StepMeasurement, PressureOnlyRises)
{
    ScriptedPressure pressure{{2, 0}};
    StepMeasurement measurement(true, pressure.source());
    // The sampler reads at once and again half a second later; finishing reads once more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (*pressure.calls < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(*pressure.calls, 2);
    EXPECT_EQ(measurement.finish("summary").memoryPressure, "critical");
}

TEST(StepMeasurement, UnwatchedPressureIsNeverRead)
{
    ScriptedPressure pressure{{2}};
    StepMeasurement measurement(false, pressure.source());
    measurement.sampleNow();
    EXPECT_EQ(measurement.finish("transcription").memoryPressure, std::nullopt);
    EXPECT_EQ(*pressure.calls, 0);
}

TEST(StepMeasurement, ARealStepReadsTheKernelsPressure)
{
    const std::string file = "/proc/pressure/memory";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "This kernel keeps no pressure stall information.";
    ASSERT_TRUE(readPressureLevel(file).has_value());
    const auto label = StepMeasurement(true).finish("summary").memoryPressure;
    ASSERT_TRUE(label.has_value());
    EXPECT_TRUE(*label == "normal" || *label == "warn" || *label == "critical") << qPrintable(*label);
    // A missing file reads as normal.
    EXPECT_EQ(readPressureLevel("/proc/pressure/none"), std::nullopt);
    EXPECT_EQ(systemPressureSource("/proc/pressure/none")(), 0);
}
