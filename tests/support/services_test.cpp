// Each private service fixture, proven with one real use.
#include "services.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <xcb/xcb.h>

using namespace testsupport;

TEST(Services, PipeWireListsANullSinkWeCreate)
{
    NALTO_NEED_SERVICE(pipewire());
    ASSERT_EQ(runCommand("pw-cli", {"create-node", "adapter",
                                    "{ factory.name=support.null-audio-sink node.name=fixture-sink "
                                    "media.class=Audio/Sink object.linger=1 audio.position=[FL FR] }"}),
              0);
    QString nodes;
    ASSERT_EQ(runCommand("pw-cli", {"ls", "Node"}, &nodes), 0);
    EXPECT_TRUE(nodes.contains("\"fixture-sink\"")) << qPrintable(nodes);
}

TEST(Services, DisplayAcceptsAnXConnection)
{
    NALTO_NEED_SERVICE(display());
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    EXPECT_EQ(screen->width_in_pixels, 1280);
    EXPECT_EQ(screen->height_in_pixels, 800);
    xcb_disconnect(connection);
}

TEST(Services, RunsInAPrivateEnvironment)
{
    const QString root = testRoot();
    EXPECT_TRUE(qEnvironmentVariable("NALTO_DATA_HOME").startsWith(root));
    EXPECT_TRUE(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(root));
    EXPECT_TRUE(qEnvironmentVariable("HOME").startsWith(root));
}

// A test that forgets the system bus's stand-in meets no bus at all, never the machine's (checked in a
// process of its own, where no test has started the stand-in yet).
TEST(Services, TheSystemBusIsNowhereUntilItsStandInStarts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool private_ = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS").contains(testRoot());
            std::exit(private_ && !QDBusConnection::systemBus().isConnected() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A private bus starts no service that the machine installed (a notification server in
// /usr/share/dbus-1/services would answer for the tests' own) nor one from the data folder a
// desktop's bus reads: only what the fixtures place in the bus's own folder. The same for the
// stand-in of the system bus.
TEST(Services, PrivateBusesStartNoServiceOfTheMachine)
{
    NALTO_NEED_SERVICE(sessionBus());
    NALTO_NEED_SERVICE(systemBus());
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/dbus-1/services");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/app.nalto.test.Installed.service"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[D-BUS Service]\nName=app.nalto.test.Installed\nExec=/bin/false\n");
    file.close();
    for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
        SCOPED_TRACE(variable);
        {
            QDBusConnection bus =
                QDBusConnection::connectToBus(qEnvironmentVariable(variable), QStringLiteral("activation-probe"));
            ASSERT_TRUE(bus.isConnected());
            // The bus reads its folders again, as it does when one changes.
            const QDBusMessage reload = bus.call(QDBusMessage::createMethodCall(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig"));
            EXPECT_EQ(reload.type(), QDBusMessage::ReplyMessage) << qPrintable(reload.errorMessage());
            const QStringList names = bus.interface()->activatableServiceNames().value();
            EXPECT_EQ(names.join(u' ').toStdString(), "org.freedesktop.DBus");
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("activation-probe"));
    }
}
