#include "platform/power/thermal_zones.h"

#include "platform/power/sysfs_line.h"

#include <QDir>

namespace platform::power {

namespace {

std::optional<std::int64_t> readMillidegrees(const QDir& folder, const QString& name)
{
    bool ok = false;
    const std::int64_t value = readSysfsLine(folder, name).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::vector<ThermalZone> readThermalZones(const QString& root)
{
    std::vector<ThermalZone> zones;
    const QDir rootDir(root);
    // Cooling devices share the folder; the kernel links each zone as "thermal_zone<n>".
    const QStringList names =
        rootDir.entryList({QStringLiteral("thermal_zone*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QDir folder(rootDir.filePath(name));
        ThermalZone zone;
        zone.name = name;
        zone.temperature = readMillidegrees(folder, QStringLiteral("temp"));
        const QStringList tripTypes =
            folder.entryList({QStringLiteral("trip_point_*_type")}, QDir::Files, QDir::Name);
        for (const QString& typeFile : tripTypes) {
            const QString type = readSysfsLine(folder, typeFile);
            QString tempFile = typeFile;
            tempFile.replace(tempFile.size() - 4, 4, QStringLiteral("temp"));
            const auto temperature = readMillidegrees(folder, tempFile);
            if (!type.isEmpty() && temperature)
                zone.trips.push_back({type, *temperature});
        }
        zones.push_back(std::move(zone));
    }
    return zones;
}

} // namespace platform::power
