// Power conditions against python3-dbusmock's UPower and power-profiles-daemon on a private bus that
// stands in for the system bus, and against power-supply and thermal folders laid out like the kernel's.

#include "brisko/diagnostics/step_conditions.h"

#include "services.h"
#include "test_env.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using brisko::diagnostics::StepConditions;

// A bus on which nothing answers: a machine without UPower and power-profiles-daemon.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(
        QStringLiteral("unix:path=%1").arg(QDir(testsupport::freshDir()).filePath("no-bus")), QStringLiteral("no-bus"));
}

// Writes `files` ("BAT0/status" → "Discharging") under a fresh folder.
QString writeTree(std::initializer_list<std::pair<const char*, const char*>> files)
{
    const QString root = testsupport::freshDir();
    for (const auto& [path, text] : files) {
        const QString file = QDir(root).filePath(QString::fromLatin1(path));
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << path;
        out.write(QByteArray(text) + "\n");
    }
    return root;
}

const std::initializer_list<std::pair<const char*, const char*>> unpluggedLaptop = {
    {"AC/type", "Mains"}, {"AC/online", "0"}, {"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}};
const std::initializer_list<std::pair<const char*, const char*>> pluggedLaptop = {
    {"AC/type", "Mains"}, {"AC/online", "1"}, {"BAT0/type", "Battery"}, {"BAT0/status", "Charging"}};

// Sets a property of a mock daemon on the stand-in system bus.
void setProperty(const QString& service, const QString& path, const QString& interface, const QString& name,
                 const QVariant& value)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Set"));
    call << interface << name << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << qPrintable(reply.errorMessage());
}

void setOnBattery(bool value)
{
    setProperty(QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
                QStringLiteral("org.freedesktop.UPower"), QStringLiteral("OnBattery"), value);
}

void setProfile(const QString& profile)
{
    setProperty(QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("/net/hadess/PowerProfiles"),
                QStringLiteral("net.hadess.PowerProfiles"), QStringLiteral("ActiveProfile"), profile);
}

TEST(StepConditions, FollowsTheDaemonsOnTheSystemBus)
{
    NALTO_NEED_SERVICE(testsupport::systemPowerMocks());
    struct Case {
        const char* what;
        bool onBattery;
        const char* profile;
        std::initializer_list<std::pair<const char*, const char*>> supplies;
        const char* power;
        bool lowPower;
    };
    const Case cases[] = {
        {"on battery, saving power", true, "power-saver", pluggedLaptop, "battery", true},
        {"on mains, balanced", false, "balanced", pluggedLaptop, "ac", false},
        // UPower's answer holds over the folder's.
        {"UPower says mains, the folder discharging", false, "performance", unpluggedLaptop, "ac", false},
        {"UPower says battery, the folder charging", true, "balanced", pluggedLaptop, "battery", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setOnBattery(c.onBattery);
        setProfile(QString::fromLatin1(c.profile));
        const StepConditions now =
            StepConditions::current({platform::bus::Bus::system(), writeTree(c.supplies), testsupport::freshDir()});
        EXPECT_EQ(now.power, c.power);
        EXPECT_EQ(now.lowPower, c.lowPower);
        EXPECT_EQ(now.thermal, "nominal");
    }
    // The plain snapshot asks the system bus, where the stand-ins run.
    setOnBattery(true);
    setProfile(QStringLiteral("power-saver"));
    const StepConditions system = StepConditions::current(platform::power::PowerService::system());
    EXPECT_EQ(system.power, "battery");
    EXPECT_TRUE(system.lowPower);
}

TEST(StepConditions, ReadsThePowerSupplyFolderWithoutUPower)
{
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, const char*>> supplies;
        const char* power;
    };
    const Case cases[] = {
        {"unplugged laptop", unpluggedLaptop, "battery"},
        {"plugged-in laptop", pluggedLaptop, "ac"},
        {"discharging with a USB charger online",
         {{"ucsi-source-psy-1/type", "USB"}, {"ucsi-source-psy-1/online", "1"}, {"BAT0/type", "Battery"},
          {"BAT0/status", "Discharging"}},
         "ac"},
        {"a mouse's battery only", {{"hidpp_battery_0/type", "Battery"}, {"hidpp_battery_0/status", "Discharging"},
                                    {"hidpp_battery_0/scope", "Device"}}, "ac"},
        {"empty folder", {}, "ac"},
    };
    const QDBusConnection bus = noBus();
    ASSERT_FALSE(bus.isConnected());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StepConditions now = StepConditions::current({bus, writeTree(c.supplies), testsupport::freshDir()});
        EXPECT_EQ(now.power, c.power);
        EXPECT_FALSE(now.lowPower);
    }
}

TEST(StepConditions, WithNothingToReadGivesTheDefaults)
{
    const QString missing = QDir(testsupport::freshDir()).filePath("absent");
    const StepConditions now = StepConditions::current({noBus(), missing, missing});
    EXPECT_EQ(now, (StepConditions{"ac", false, "nominal"}));
}

TEST(StepConditions, RatesTheHottestZoneAgainstItsTripPoints)
{
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, const char*>> files;
        const char* thermal;
    };
    const Case cases[] = {
        {"below every trip point",
         {{"thermal_zone0/temp", "60000"}, {"thermal_zone0/trip_point_0_type", "passive"},
          {"thermal_zone0/trip_point_0_temp", "85000"}, {"thermal_zone0/trip_point_1_type", "critical"},
          {"thermal_zone0/trip_point_1_temp", "105000"}},
         "nominal"},
        {"at the passive point",
         {{"thermal_zone0/temp", "85000"}, {"thermal_zone0/trip_point_0_type", "passive"},
          {"thermal_zone0/trip_point_0_temp", "85000"}, {"thermal_zone0/trip_point_1_type", "critical"},
          {"thermal_zone0/trip_point_1_temp", "105000"}},
         "serious"},
        {"at the hot point",
         {{"thermal_zone0/temp", "95000"}, {"thermal_zone0/trip_point_0_type", "hot"},
          {"thermal_zone0/trip_point_0_temp", "95000"}},
         "critical"},
        {"above the critical point",
         {{"thermal_zone0/temp", "106000"}, {"thermal_zone0/trip_point_0_type", "passive"},
          {"thermal_zone0/trip_point_0_temp", "85000"}, {"thermal_zone0/trip_point_1_type", "critical"},
          {"thermal_zone0/trip_point_1_temp", "105000"}},
         "critical"},
        {"an active (fan) point is no slowdown",
         {{"thermal_zone0/temp", "70000"}, {"thermal_zone0/trip_point_0_type", "active"},
          {"thermal_zone0/trip_point_0_temp", "50000"}},
         "nominal"},
        {"the hotter of two zones counts",
         {{"thermal_zone0/temp", "40000"}, {"thermal_zone0/trip_point_0_type", "passive"},
          {"thermal_zone0/trip_point_0_temp", "90000"}, {"thermal_zone1/temp", "91000"},
          {"thermal_zone1/trip_point_0_type", "passive"}, {"thermal_zone1/trip_point_0_temp", "90000"}},
         "serious"},
        {"a trip point the driver never set",
         {{"thermal_zone2/temp", "45000"}, {"thermal_zone2/trip_point_0_type", "passive"},
          {"thermal_zone2/trip_point_0_temp", "-274000"}},
         "nominal"},
        {"a zone whose temperature cannot be read",
         {{"thermal_zone0/trip_point_0_type", "critical"}, {"thermal_zone0/trip_point_0_temp", "100000"}},
         "nominal"},
        {"a cooling device beside the zones",
         {{"cooling_device0/temp", "99000"}, {"cooling_device0/trip_point_0_type", "critical"},
          {"cooling_device0/trip_point_0_temp", "1000"}},
         "nominal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StepConditions now = StepConditions::current({noBus(), testsupport::freshDir(), writeTree(c.files)});
        EXPECT_EQ(now.thermal, c.thermal);
    }
}

TEST(StepConditions, CopiesIntoAStep)
{
    brisko::diagnostics::MetricStep step{.step = "summary"};
    StepConditions{"battery", true, "serious"}.applyTo(step);
    EXPECT_EQ(step.power, "battery");
    EXPECT_EQ(step.lowPower, true);
    EXPECT_EQ(step.thermal, "serious");
}

} // namespace
