#pragma once
// Whether the computer runs on its battery and whether it has one at all, with a call when that
// changes. Lives on the main thread. UPower answers over the system bus: `onBattery` follows its
// "OnBattery" through PropertiesChanged, but only a machine with an internal battery (a device of
// type Battery that powers the machine) is ever on battery, so a UPS alone never counts.
// Without UPower the kernel's power-supply folder is read once at creation. Both come from the
// platform's power service it is given.

#include "platform/power/power_service.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class PowerSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool onBattery READ onBattery NOTIFY onBatteryChanged)
public:
    // UPower on the service's bus, else its power-supply folder.
    explicit PowerSource(const platform::power::PowerService& service, QObject* parent = nullptr);

    bool onBattery() const { return m_onBattery; }
    // Read once at creation, never refreshed.
    bool hasBattery() const { return m_hasBattery; }
    // Called after `onBattery` changed, once per change (not once per notice of the daemon).
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }
    // Where the readings come from, for others that read the machine's power.
    const platform::power::PowerService& service() const { return m_service; }
    // True when the values come from UPower (and follow its changes).
    bool followsUPower() const { return m_followsUPower; }

    // The rule on UPower's devices; the power-supply folder's rules live with its reader.
    static bool hasInternalBattery(const std::vector<platform::power::PowerDevice>& devices);

signals:
    void onBatteryChanged(bool onBattery);

private:
    void refresh();
    void setOnBattery(bool value);

    const platform::power::PowerService m_service;
    std::unique_ptr<platform::power::UPower> m_upower;
    bool m_followsUPower = false;
    bool m_hasBattery = false;
    bool m_onBattery = false;
    std::function<void()> m_onChange;
};
