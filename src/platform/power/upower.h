#pragma once
// UPower (org.freedesktop.UPower on the system bus): whether the machine runs on battery, its
// power devices with their kind and whether they power the machine, and a notice when the
// daemon's properties change. Only reads; the app decides what the values mean.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::power {

// UPower's device kinds (the "Type" property), as far as we tell them apart.
enum class DeviceKind : uint32_t {
    unknown = 0,
    linePower = 1,
    battery = 2,
    ups = 3,
};

struct PowerDevice {
    QString path;     // the device's object path
    uint32_t type = 0; // UPower's "Type" (see DeviceKind)
    bool powerSupply = false; // "PowerSupply": the device powers the machine (not a mouse's battery)
};

class UPower : public QObject {
    Q_OBJECT
public:
    // On the system bus by default; tests pass a connection to their private bus.
    explicit UPower(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~UPower() override;

    // True when the daemon owns its name on the bus.
    bool isRunning() const;
    // The daemon's "OnBattery"; none when the daemon does not answer.
    std::optional<bool> onBattery() const;
    // Every device the daemon enumerates, with its type and PowerSupply; none when it does not answer.
    std::optional<std::vector<PowerDevice>> devices() const;

    // Starts listening to the daemon's PropertiesChanged; false when the bus refused the match.
    bool watch();

signals:
    // The daemon's own properties changed (OnBattery among them, or not).
    void propertiesChanged();

private slots:
    void handlePropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    QDBusConnection m_bus;
    bool m_watching = false;
};

} // namespace platform::power
