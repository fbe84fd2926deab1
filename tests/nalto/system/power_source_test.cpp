// The power source against UPower as python3-dbusmock's template plays it on a private bus, and
// against power-supply folders laid out like the kernel's.

#include "nalto/system/power_source.h"

#include "services.h"
#include "test_env.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {


const QString service = QStringLiteral("org.freedesktop.UPower");
const QString daemonPath = QStringLiteral("/org/freedesktop/UPower");

const QString testBusName = QStringLiteral("upower-test");

// The private bus the mock daemon runs on (connect only once it has started).
QDBusConnection testBus()
{
    return QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), testBusName);
}

// Drives the mock daemon: its devices and its OnBattery. Plain method calls: an interface object
// would introspect the mock and keep Qt's cache of it.
class UPowerMock {
public:
    // No devices, on mains.
    void clear()
    {
        const QDBusReply<QList<QDBusObjectPath>> devices = call(QStringLiteral("org.freedesktop.UPower"),
                                                                QStringLiteral("EnumerateDevices"), {});
        ASSERT_TRUE(devices.isValid()) << qPrintable(devices.error().message());
        for (const QDBusObjectPath& path : devices.value())
            check(mock(QStringLiteral("RemoveDevice"), {QVariant::fromValue(path)}));
        setOnBattery(false);
    }

    QString addBattery(const QString& name)
    {
        const QDBusReply<QString> path =
            mock(QStringLiteral("AddDischargingBattery"), {name, QStringLiteral("Battery"), 80.0, qlonglong(3600)});
        EXPECT_TRUE(path.isValid()) << qPrintable(path.error().message());
        return path.value();
    }

    QString addUps(const QString& name)
    {
        const QString path = addBattery(name);
        // A UPS is no power supply of the machine itself in UPower's sense.
        setDevice(path, {{QStringLiteral("Type"), QVariant::fromValue(uint(3))},
                         {QStringLiteral("PowerSupply"), false}});
        return path;
    }

    void setDevice(const QString& path, const QVariantMap& properties)
    {
        check(mock(QStringLiteral("SetDeviceProperties"), {QVariant::fromValue(QDBusObjectPath(path)), properties}));
    }

    void setOnBattery(bool value)
    {
        check(call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                   {QStringLiteral("org.freedesktop.UPower"), QStringLiteral("OnBattery"),
                    QVariant::fromValue(QDBusVariant(value))}));
    }

private:
    static QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, daemonPath, interface, method);
        message.setArguments(arguments);
        return testBus().call(message, QDBus::Block, 10000);
    }

    static QDBusMessage mock(const QString& method, const QVariantList& arguments)
    {
        return call(QStringLiteral("org.freedesktop.DBus.Mock"), method, arguments);
    }

    static void check(const QDBusMessage& reply)
    {
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << qPrintable(reply.errorMessage());
    }
};

class PowerSourceUPowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::upowerMock());
        mock = std::make_unique<UPowerMock>();
        mock->clear();
        witness = std::make_unique<platform::power::UPower>(testBus());
        ASSERT_TRUE(witness->watch());
        notices = std::make_unique<QSignalSpy>(witness.get(), &platform::power::UPower::propertiesChanged);
    }

    // Waits until the daemon's next `count` notices reached this process (and every receiver of them
    // on the test bus had its turn), so that "nothing happened" is checked after they came.
    void waitForNotices(int count)
    {
        const int expected = int(notices->size()) + count;
        QTRY_VERIFY_WITH_TIMEOUT(notices->size() >= expected, 10000);
        QCoreApplication::processEvents();
    }

    // A source that must stay off battery whatever the daemon says.
    void expectNeverOnBattery(PowerSource& source)
    {
        int calls = 0;
        source.setOnChange([&] { ++calls; });
        mock->setOnBattery(!source.onBattery());
        mock->setOnBattery(true);
        waitForNotices(2);
        EXPECT_FALSE(source.onBattery());
        EXPECT_EQ(calls, 0);
    }

    static void TearDownTestSuite() { QDBusConnection::disconnectFromBus(testBusName); }

    // UPower on the test bus; an empty power-supply folder beside it.
    std::unique_ptr<PowerSource> makeSource()
    {
        return std::make_unique<PowerSource>(platform::power::PowerService(testBus(), testsupport::freshDir(), testsupport::freshDir()));
    }

    std::unique_ptr<UPowerMock> mock;
    std::unique_ptr<platform::power::UPower> witness;
    std::unique_ptr<QSignalSpy> notices;
};

TEST_F(PowerSourceUPowerTest, UnpluggingAndPluggingBackCallsOncePerChange)
{
    const QString battery = mock->addBattery("BAT0");
    auto source = makeSource();
    ASSERT_TRUE(source->followsUPower());
    EXPECT_TRUE(source->hasBattery());
    EXPECT_FALSE(source->onBattery());
    int calls = 0;
    source->setOnChange([&] { ++calls; });

    mock->setOnBattery(true);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
    EXPECT_TRUE(source->onBattery());

    // Still unplugged: a new level and the daemon repeating OnBattery change nothing.
    mock->setDevice(battery, {{QStringLiteral("Percentage"), 40.0}});
    mock->setOnBattery(true);
    mock->setOnBattery(false);
    // The daemon's notices arrive in order: once plugging back is seen, the ones before it were too.
    QTRY_VERIFY_WITH_TIMEOUT(!source->onBattery(), 10000);
    EXPECT_EQ(calls, 2);
}

TEST_F(PowerSourceUPowerTest, NoBatteryDeviceIsNeverOnBattery)
{
    auto source = makeSource();
    ASSERT_TRUE(source->followsUPower());
    EXPECT_FALSE(source->hasBattery());
    expectNeverOnBattery(*source);
}

TEST_F(PowerSourceUPowerTest, UpsAloneIsNotOnBattery)
{
    mock->addUps("ups_hiddev0");
    mock->setOnBattery(true);
    auto source = makeSource();
    ASSERT_TRUE(source->followsUPower());
    EXPECT_FALSE(source->hasBattery());
    EXPECT_FALSE(source->onBattery());
    expectNeverOnBattery(*source);
}

// --- Without UPower: the kernel's power-supply folder ---

struct Supply {
    const char* name;
    const char* type;
    const char* online; // nullptr: no such file
    const char* status;
    const char* scope;
};

QString writeSupplies(std::initializer_list<Supply> supplies)
{
    const QString root = testsupport::freshDir();
    for (const Supply& supply : supplies) {
        QDir(root).mkpath(supply.name);
        const auto write = [&](const char* file, const char* value) {
            if (!value)
                return;
            QFile out(QDir(root).filePath(QString::fromLatin1(supply.name) + "/" + file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(value) + "\n");
        };
        write("type", supply.type);
        write("online", supply.online);
        write("status", supply.status);
        write("scope", supply.scope);
    }
    return root;
}

struct FolderCase {
    const char* what;
    std::initializer_list<Supply> supplies;
    bool hasBattery;
    bool onBattery;
};

TEST(PowerSourceFolderTest, ReadsThePowerSupplyFolderWithoutUPower)
{
    // A machine without a system bus: nothing answers for UPower.
    const QDBusConnection bus = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=%1").arg(QDir(testsupport::freshDir()).filePath("no-bus")), QStringLiteral("no-bus"));
    ASSERT_FALSE(bus.isConnected());

    const FolderCase cases[] = {
        {"laptop unplugged", {{"AC", "Mains", "0", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "Discharging", "System"}}, true, true},
        {"laptop plugged in", {{"AC", "Mains", "1", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "Charging", nullptr}}, true, false},
        {"laptop full on mains", {{"ADP1", "Mains", "1", nullptr, nullptr}, {"BAT1", "Battery", nullptr, "Full", nullptr}}, true, false},
        {"desktop", {{"AC", "Mains", "1", nullptr, nullptr}}, false, false},
        {"desktop with a mouse", {{"hidpp_battery_0", "Battery", nullptr, "Discharging", "Device"}}, false, false},
        {"UPS alone", {{"ups", "UPS", "0", "Discharging", nullptr}}, false, false},
        {"empty folder", {}, false, false},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        PowerSource source(platform::power::PowerService(bus, writeSupplies(c.supplies), testsupport::freshDir()));
        EXPECT_FALSE(source.followsUPower());
        EXPECT_EQ(source.hasBattery(), c.hasBattery);
        EXPECT_EQ(source.onBattery(), c.onBattery);
    }
}

} // namespace
