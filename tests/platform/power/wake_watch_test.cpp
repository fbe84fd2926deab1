// The wake watch against a stand-in logind on a private bus that plays the system bus.

#include "platform/power/wake_watch.h"

#include "bus_order.h"
#include "log_capture.h"
#include "logind_standin.h"
#include "services.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using platform::power::WakeWatch;
using testsupport::LogindStandIn;

// Signals on the bus arrive through the event loop: waits until the watch's connection has delivered
// everything `sender` sent it so far.
bool heardAllFrom(const QString& sender)
{
    return testsupport::awaitMessagesFrom(QDBusConnection::systemBus(), sender);
}

TEST(WakeWatch, WakesOnceOnPrepareForSleepFalseOnly)
{
    NALTO_NEED_SERVICE(testsupport::systemBus());
    LogindStandIn logind;
    ASSERT_TRUE(logind.ownsName());
    WakeWatch watch;
    ASSERT_TRUE(watch.isWatching());
    QSignalSpy woke(&watch, &WakeWatch::woke);

    ASSERT_TRUE(logind.prepareForSleep(true));
    ASSERT_TRUE(heardAllFrom(LogindStandIn::service()));
    EXPECT_EQ(woke.count(), 0) << "going to sleep is no wake";

    ASSERT_TRUE(logind.prepareForSleep(false));
    ASSERT_TRUE(heardAllFrom(LogindStandIn::service()));
    EXPECT_EQ(woke.count(), 1);
}

TEST(WakeWatch, IgnoresTheSignalFromAConnectionThatIsNotLogind)
{
    NALTO_NEED_SERVICE(testsupport::systemBus());
    LogindStandIn logind;
    ASSERT_TRUE(logind.ownsName());
    WakeWatch watch;
    QSignalSpy woke(&watch, &WakeWatch::woke);

    QDBusConnection other = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), QStringLiteral("not-logind"));
    ASSERT_TRUE(LogindStandIn::send(other, false));
    ASSERT_TRUE(heardAllFrom(other.baseService()));
    EXPECT_EQ(woke.count(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("not-logind"));

    // The real owner is still heard afterwards.
    ASSERT_TRUE(logind.prepareForSleep(false));
    EXPECT_TRUE(woke.wait(5000));
}

TEST(WakeWatch, WithoutLogindLogsOneLineAndStaysSilent)
{
    NALTO_NEED_SERVICE(testsupport::systemBus());
    LogCapture log;
    WakeWatch watch;
    EXPECT_FALSE(watch.isWatching());
    EXPECT_EQ(log.count(QStringLiteral("No logind on the system bus: waking from sleep is not noticed")), 1);
    QSignalSpy woke(&watch, &WakeWatch::woke);

    // A logind that appears later is not heard by this watch; nothing crashes either.
    QDBusConnection other = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), QStringLiteral("late"));
    LogindStandIn::send(other, false);
    ASSERT_TRUE(heardAllFrom(other.baseService()));
    EXPECT_EQ(woke.count(), 0);
    QDBusConnection::disconnectFromBus(QStringLiteral("late"));
}

} // namespace
