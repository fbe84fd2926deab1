#pragma once
// A connection to a message bus (D-Bus) as a handle that the layers above the platform pass along
// without speaking the bus's protocol: the app object opens the session and system buses once and
// hands them to what uses them; tests hand in a connection to a private bus of their own (a
// QDBusConnection converts). Copies share the connection. Only platform code reaches the
// connection itself.

#include <QString>

#include <memory>

class QDBusConnection;

namespace platform::bus {

class Bus {
public:
    static Bus session();
    static Bus system();
    // A bus that is never connected: whatever is given it finds no service and hears nothing.
    static Bus none();

    Bus(const QDBusConnection& connection); // NOLINT(google-explicit-constructor): tests pass their buses
    Bus(const Bus&);
    Bus& operator=(const Bus&);
    ~Bus();

    // For the platform's own services, which speak D-Bus.
    QDBusConnection connection() const;
    bool isConnected() const;
    // Whether the name has an owner on the bus now.
    bool hasService(const QString& name) const;

private:
    std::shared_ptr<const QDBusConnection> m_connection;
};

} // namespace platform::bus
