// The boot-clock timer on the event loop, and the host's time zone as the environment sets it.

#include "platform/clock/clock.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using platform::clock::BootTimer;

// Runs the event loop until a boot-clock timer started now with `delay` has fired. A timer on the
// same clock that is due no later is readable by then, and the loop hands every readable timer its
// turn in the round that fires this one; one more round is run all the same.
void passBootTime(std::chrono::milliseconds delay)
{
    BootTimer later;
    QSignalSpy fired(&later, &platform::clock::Timer::timeout);
    later.start(delay);
    ASSERT_TRUE(fired.wait(20000));
    QCoreApplication::processEvents();
}

TEST(BootTimer, FiresOnceAfterItsDelay)
{
    BootTimer timer;
    QSignalSpy fired(&timer, &platform::clock::Timer::timeout);
    timer.start(20ms);
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(fired.wait(5000));
    EXPECT_FALSE(timer.isActive());
    passBootTime(100ms); // a repeating timer would have come due four times more
    EXPECT_EQ(fired.count(), 1) << "one-shot";
}

TEST(BootTimer, StoppedOrRestartedItDoesNotFireForTheOldDeadline)
{
    BootTimer timer;
    QSignalSpy fired(&timer, &platform::clock::Timer::timeout);
    timer.start(10ms);
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    passBootTime(100ms);
    EXPECT_EQ(fired.count(), 0);

    // A start replaces the deadline before it.
    timer.start(10ms);
    timer.start(1h);
    passBootTime(100ms);
    EXPECT_EQ(fired.count(), 0);
    EXPECT_TRUE(timer.isActive());
    timer.stop();
}

TEST(BootTimer, AZeroDelayStillFires)
{
    BootTimer timer;
    QSignalSpy fired(&timer, &platform::clock::Timer::timeout);
    timer.start(0ms);
    EXPECT_TRUE(fired.wait(5000));
}

TEST(HostTimeZone, FollowsAChangeOfTheZoneWhileRunning)
{
    const QByteArray saved = qgetenv("TZ");
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
        qputenv("TZ", zone);
        EXPECT_EQ(platform::clock::hostTimeZone().id(), QByteArray(zone));
    }
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
}

TEST(SystemClock, NowIsTheWallClockInUtc)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime now = platform::clock::systemClock().now();
    EXPECT_GE(now, before);
    EXPECT_EQ(now.timeSpec(), Qt::UTC);
}

} // namespace
