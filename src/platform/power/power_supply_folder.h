#pragma once
// The kernel's view of the power supplies (/sys/class/power_supply), for machines without UPower:
// one entry per supply folder with its "type", "online", "status" and "scope" files. The root is a
// parameter so tests read a folder of their own.

#include <QString>

#include <optional>
#include <vector>

namespace platform::power {

struct PowerSupplyEntry {
    QString name;   // the folder's name ("AC", "BAT0", "hidpp_battery_0", …)
    QString type;   // "Mains", "Battery", "UPS", "USB", …
    std::optional<bool> online; // "online" of chargers, when the file exists
    QString status; // batteries: "Charging", "Discharging", "Full", "Not charging", "Unknown"
    QString scope;  // "System", "Device" (a peripheral's battery) or empty
};

// The entries under `root` in name order; an absent or unreadable root gives none.
std::vector<PowerSupplyEntry> readPowerSupplies(const QString& root = QStringLiteral("/sys/class/power_supply"));

// A battery of the machine itself, not a peripheral's (a mouse's has the scope "Device").
bool hasInternalBattery(const std::vector<PowerSupplyEntry>& supplies);
// A system battery is discharging and no charger (mains or USB) is online.
bool runsOnBattery(const std::vector<PowerSupplyEntry>& supplies);

} // namespace platform::power
