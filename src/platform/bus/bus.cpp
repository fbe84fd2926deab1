#include "platform/bus/bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace platform::bus {

Bus Bus::session()
{
    return Bus(QDBusConnection::sessionBus());
}

Bus Bus::system()
{
    return Bus(QDBusConnection::systemBus());
}

Bus Bus::none()
{
    // A name no connection was opened under gives a connection that is not connected.
    return Bus(QDBusConnection(QStringLiteral("platform-bus-none")));
}

Bus::Bus(const QDBusConnection& connection) : m_connection(std::make_shared<const QDBusConnection>(connection)) {}
Bus::Bus(const Bus&) = default;
Bus& Bus::operator=(const Bus&) = default;
Bus::~Bus() = default;

QDBusConnection Bus::connection() const
{
    return *m_connection;
}

bool Bus::isConnected() const
{
    return m_connection->isConnected();
}

bool Bus::hasService(const QString& name) const
{
    return m_connection->isConnected() && m_connection->interface()
           && m_connection->interface()->isServiceRegistered(name).value();
}

} // namespace platform::bus
