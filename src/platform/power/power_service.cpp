#include "platform/power/power_service.h"

#include "platform/power/power_profiles.h"

#include <QDBusConnection>

namespace platform::power {

PowerService PowerService::system()
{
    return PowerService(bus::Bus::system(), QStringLiteral("/sys/class/power_supply"), QStringLiteral("/sys/class/thermal"));
}

PowerService::PowerService(bus::Bus bus, QString powerSupplyRoot, QString thermalRoot)
    : m_bus(std::move(bus)), m_powerSupplyRoot(std::move(powerSupplyRoot)), m_thermalRoot(std::move(thermalRoot))
{
}

std::unique_ptr<UPower> PowerService::makeUPower(QObject* parent) const
{
    return std::make_unique<UPower>(m_bus.connection(), parent);
}

std::optional<bool> PowerService::upowerOnBattery() const
{
    return UPower(m_bus.connection()).onBattery();
}

std::optional<QString> PowerService::activeProfile() const
{
    return PowerProfiles(m_bus.connection()).activeProfile();
}

std::vector<PowerSupplyEntry> PowerService::powerSupplies() const
{
    return readPowerSupplies(m_powerSupplyRoot);
}

std::vector<ThermalZone> PowerService::thermalZones() const
{
    return readThermalZones(m_thermalRoot);
}

} // namespace platform::power
