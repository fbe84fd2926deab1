#include "nalto/system/power_source.h"

#include "base/log.h"

#include <QThread>

#include <algorithm>

namespace {

using platform::power::DeviceKind;
using platform::power::PowerDevice;

} // namespace

PowerSource::PowerSource(const platform::power::PowerService& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_upower(service.makeUPower())
{
    if (m_upower->isRunning()) {
        const auto devices = m_upower->devices();
        const auto onBattery = m_upower->onBattery();
        if (devices && onBattery) {
            m_followsUPower = true;
            m_hasBattery = hasInternalBattery(*devices);
            m_onBattery = m_hasBattery && *onBattery;
            connect(m_upower.get(), &platform::power::UPower::propertiesChanged, this, &PowerSource::refresh);
            if (!m_upower->watch())
                qCWarning(Log::session(), "Power source: cannot follow UPower's changes; on battery stays %s",
                          m_onBattery ? "true" : "false");
            return;
        }
        qCWarning(Log::session(), "Power source: UPower did not answer; reading the power-supply folder once");
    }
    const std::vector<platform::power::PowerSupplyEntry> supplies = service.powerSupplies();
    m_hasBattery = platform::power::hasInternalBattery(supplies);
    m_onBattery = platform::power::runsOnBattery(supplies);
}

bool PowerSource::hasInternalBattery(const std::vector<PowerDevice>& devices)
{
    return std::any_of(devices.begin(), devices.end(), [](const PowerDevice& device) {
        return device.type == static_cast<uint32_t>(DeviceKind::battery) && device.powerSupply;
    });
}

void PowerSource::refresh()
{
    Q_ASSERT(QThread::currentThread() == thread());
    const std::optional<bool> onBattery = m_upower->onBattery();
    if (!onBattery) {
        qCWarning(Log::session(), "Power source: UPower did not answer; on battery stays %s",
                  m_onBattery ? "true" : "false");
        return;
    }
    setOnBattery(m_hasBattery && *onBattery);
}

void PowerSource::setOnBattery(bool value)
{
    if (value == m_onBattery)
        return;
    m_onBattery = value;
    emit onBatteryChanged(value);
    if (m_onChange)
        m_onChange();
}
