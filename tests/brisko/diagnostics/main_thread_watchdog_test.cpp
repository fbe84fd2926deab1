// The watchdog against the real Qt event loop of this test's main thread, with a short period and
// threshold. The main thread is blocked by sleeping in the test itself.

#include "brisko/diagnostics/main_thread_watchdog.h"

#include "queued_work.h"

#include <QTest>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using brisko::diagnostics::ActivityLabel;
using brisko::diagnostics::MainThreadWatchdog;
using Clock = std::chrono::steady_clock;

constexpr auto period = 100ms;
constexpr auto threshold = 250ms;
// A dispatch timer may fire up to a fifth of its period late; the length of a stall may be short by
// that much beyond the period.
constexpr auto leeway = period / 5;

struct Stall {
    double seconds;
    QString label;
};

class MainThreadWatchdogTest : public ::testing::Test {
protected:
    MainThreadWatchdog makeWatchdog()
    {
        return MainThreadWatchdog(threshold, label, [this](double seconds, const QString& text) {
            stalls.push_back({seconds, text});
        }, period);
    }

    // Lets the event loop run, so that pings are answered on time.
    static void runLoop(std::chrono::milliseconds length) { QTest::qWait(int(length.count())); }

    // Waits, with the main thread blocked, until a ping is posted after the first `count`; false when
    // none comes within a second.
    static bool waitForPingAfter(const MainThreadWatchdog& watchdog, std::uint64_t count)
    {
        const auto deadline = Clock::now() + 1s;
        while (watchdog.pingsSent() <= count && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return watchdog.pingsSent() > count;
    }

    // Blocks the main thread; gives how long it was blocked, in seconds.
    static double block(std::chrono::milliseconds length)
    {
        const auto start = Clock::now();
        std::this_thread::sleep_for(length);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    ActivityLabel label{QStringLiteral("idle")};
    std::vector<Stall> stalls;
};

TEST_F(MainThreadWatchdogTest, ABlockOfFourThresholdsGivesOneStallWithTheLabelOfItsStart)
{
    MainThreadWatchdog watchdog = makeWatchdog();
    watchdog.start();
    // Half a period past a tick: the ping it posted has been answered, so the next tick posts a new one
    // (one still on its way when the loop stops would never be answered while the thread is blocked).
    runLoop(3 * period + period / 2);
    ASSERT_GT(watchdog.pingsSent(), 0u);
    ASSERT_TRUE(stalls.empty());

    label.setValue(QStringLiteral("transcription"));
    const auto start = Clock::now();
    // Wait, blocked, for the ping that will carry the label; a label set after it is not reported.
    ASSERT_TRUE(waitForPingAfter(watchdog, watchdog.pingsSent()));
    label.setValue(QStringLiteral("summary"));
    std::this_thread::sleep_until(start + 4 * threshold);
    const double blocked = std::chrono::duration<double>(Clock::now() - start).count();
    // The late ping runs first thing after the block; whatever else the watchdog posted meanwhile was
    // queued before the block ended and has run once the work queued now has.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stalls.empty(); }, 10000));
    ASSERT_TRUE(testsupport::runQueuedWork());

    ASSERT_EQ(stalls.size(), 1u);
    const double periodSeconds = std::chrono::duration<double>(period + leeway).count();
    EXPECT_NEAR(stalls[0].seconds, blocked, periodSeconds);
    EXPECT_EQ(stalls[0].label, "transcription");
}

TEST_F(MainThreadWatchdogTest, ABlockShorterThanTheThresholdIsNoStall)
{
    MainThreadWatchdog watchdog = makeWatchdog();
    watchdog.start();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Every ping posted so far has run once the work queued now has; the test then waits, blocked,
        // for the next one (or one posted meanwhile), which waits out the block that follows.
        const std::uint64_t before = watchdog.pingsSent();
        ASSERT_TRUE(testsupport::runQueuedWork());
        ASSERT_TRUE(waitForPingAfter(watchdog, before));
        block(std::chrono::duration_cast<std::chrono::milliseconds>(threshold * 3 / 5));
        // The ping that waited has run, and been judged, once the work queued now has.
        ASSERT_TRUE(testsupport::runQueuedWork());
        EXPECT_TRUE(stalls.empty());
    }
    EXPECT_GE(watchdog.pingsSent(), 3u);
}

TEST_F(MainThreadWatchdogTest, StartingTwiceRunsOneTimer)
{
    MainThreadWatchdog watchdog = makeWatchdog();
    watchdog.start();
    // Half a period apart: two timers would each find the other's ping answered and post their own.
    runLoop(period / 2);
    const auto start = Clock::now();
    const std::uint64_t before = watchdog.pingsSent();
    watchdog.start();
    runLoop(10 * period);
    const auto ran = Clock::now() - start;
    // One timer ticks at most once a period; the main thread answers each ping at once.
    EXPECT_LE(watchdog.pingsSent() - before, std::uint64_t(ran / period) + 1);
    EXPECT_GE(watchdog.pingsSent() - before, 3u);
}

TEST_F(MainThreadWatchdogTest, AfterStopNothingIsPostedAndALaterStartPingsAgain)
{
    MainThreadWatchdog watchdog = makeWatchdog();
    watchdog.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchdog.pingsSent() >= 2; }, 10000));
    watchdog.stop();
    const std::uint64_t stopped = watchdog.pingsSent();
    // Another watchdog of the same period, started after the stop, ticks three times: a timer still
    // running would have ticked at least twice meanwhile.
    {
        MainThreadWatchdog reference = makeWatchdog();
        reference.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return reference.pingsSent() >= 3; }, 10000));
    }
    EXPECT_EQ(watchdog.pingsSent(), stopped);

    // A ping posted before the stop still runs after it and clears the way for the next timer.
    watchdog.start();
    const std::uint64_t restarted = watchdog.pingsSent();
    ASSERT_TRUE(waitForPingAfter(watchdog, restarted));
    watchdog.stop();
    ASSERT_TRUE(testsupport::runQueuedWork());
    watchdog.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watchdog.pingsSent() > restarted + 1; }, 10000));
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_TRUE(stalls.empty());
}

TEST_F(MainThreadWatchdogTest, APingOutlivingItsWatchdogDoesNothing)
{
    {
        MainThreadWatchdog watchdog = makeWatchdog();
        watchdog.start();
        ASSERT_TRUE(waitForPingAfter(watchdog, 0));
        block(std::chrono::duration_cast<std::chrono::milliseconds>(threshold * 2));
    }
    // The ping that outlived its watchdog has run once the work queued now has.
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_TRUE(stalls.empty());
}

} // namespace
