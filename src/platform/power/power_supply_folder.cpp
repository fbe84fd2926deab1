#include "platform/power/power_supply_folder.h"

#include "platform/power/sysfs_line.h"

#include <QDir>

#include <algorithm>

namespace platform::power {

namespace {

bool isCharger(const PowerSupplyEntry& supply)
{
    return supply.type == QLatin1String("Mains") || supply.type.startsWith(QLatin1String("USB"));
}

bool isSystemBattery(const PowerSupplyEntry& supply)
{
    // A peripheral's battery (a mouse, a headset) has the scope "Device".
    return supply.type == QLatin1String("Battery") && supply.scope != QLatin1String("Device");
}

} // namespace

std::vector<PowerSupplyEntry> readPowerSupplies(const QString& root)
{
    std::vector<PowerSupplyEntry> entries;
    const QDir rootDir(root);
    // The kernel's entries are symbolic links to the devices' folders.
    const QStringList names = rootDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QDir folder(rootDir.filePath(name));
        PowerSupplyEntry entry;
        entry.name = name;
        entry.type = readSysfsLine(folder, QStringLiteral("type"));
        const QString online = readSysfsLine(folder, QStringLiteral("online"));
        if (!online.isEmpty())
            entry.online = online != QLatin1String("0");
        entry.status = readSysfsLine(folder, QStringLiteral("status"));
        entry.scope = readSysfsLine(folder, QStringLiteral("scope"));
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool hasInternalBattery(const std::vector<PowerSupplyEntry>& supplies)
{
    return std::any_of(supplies.begin(), supplies.end(), isSystemBattery);
}

bool runsOnBattery(const std::vector<PowerSupplyEntry>& supplies)
{
    const bool charging = std::any_of(supplies.begin(), supplies.end(), [](const PowerSupplyEntry& supply) {
        return isCharger(supply) && supply.online.value_or(false);
    });
    const bool discharging = std::any_of(supplies.begin(), supplies.end(), [](const PowerSupplyEntry& supply) {
        return isSystemBattery(supply) && supply.status == QLatin1String("Discharging");
    });
    return discharging && !charging;
}

} // namespace platform::power
