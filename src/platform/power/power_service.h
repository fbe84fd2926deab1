#pragma once
// Where this machine's power readings come from: UPower and power-profiles-daemon on the system bus,
// and the kernel's power-supply and thermal folders (/sys/class). The app object makes it once and
// hands it to what reads power (the power source, the steps' conditions); tests give a private bus
// and folders of their own. A plain value: its reads are safe on any thread.

#include "platform/bus/bus.h"
#include "platform/power/power_supply_folder.h"
#include "platform/power/thermal_zones.h"
#include "platform/power/upower.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace platform::power {

class PowerService {
public:
    // The system bus and the kernel's own folders.
    static PowerService system();
    PowerService(bus::Bus bus, QString powerSupplyRoot, QString thermalRoot); // NOLINT: tests brace-initialise

    // A UPower client on the service's bus, living on the calling thread (it hears the daemon's changes).
    std::unique_ptr<UPower> makeUPower(QObject* parent = nullptr) const;
    // UPower's "OnBattery" now; none when the daemon does not answer.
    std::optional<bool> upowerOnBattery() const;
    // power-profiles-daemon's active profile; none when no daemon answers.
    std::optional<QString> activeProfile() const;
    std::vector<PowerSupplyEntry> powerSupplies() const;
    std::vector<ThermalZone> thermalZones() const;

private:
    bus::Bus m_bus;
    QString m_powerSupplyRoot;
    QString m_thermalRoot;
};

} // namespace platform::power
