#pragma once
// power-profiles-daemon (net.hadess.PowerProfiles on the system bus): the profile the user chose,
// "power-saver", "balanced" or "performance". Only reads.

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace platform::power {

class PowerProfiles {
public:
    // On the system bus by default; tests pass a connection to their private bus.
    explicit PowerProfiles(QDBusConnection bus = QDBusConnection::systemBus());

    // The daemon's "ActiveProfile"; none when no daemon answers.
    std::optional<QString> activeProfile() const;

private:
    QDBusConnection m_bus;
};

} // namespace platform::power
