#pragma once
// The kernel's thermal zones (/sys/class/thermal/thermal_zone*): each zone's temperature and its trip
// points, the temperatures at which the kernel starts to act ("passive": slow the processor down;
// "hot", "critical": shut down). The root is a parameter so tests read a folder of their own.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::power {

struct TripPoint {
    QString type;             // "active", "passive", "hot", "critical"
    std::int64_t temperature; // millidegrees Celsius
};

struct ThermalZone {
    QString name;                           // "thermal_zone0", …
    std::optional<std::int64_t> temperature; // millidegrees Celsius; none when "temp" cannot be read
    std::vector<TripPoint> trips;            // those whose type and temperature both read
};

// The zones under `root` in name order; an absent or unreadable root gives none.
std::vector<ThermalZone> readThermalZones(const QString& root = QStringLiteral("/sys/class/thermal"));

} // namespace platform::power
