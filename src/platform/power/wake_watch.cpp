#include "platform/power/wake_watch.h"

#include "base/log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace platform::power {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString signalName = QStringLiteral("PrepareForSleep");

// Whether logind runs or the bus can start it.
bool logindAvailable(const QDBusConnection& bus)
{
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon)
        return false;
    const QDBusReply<bool> registered = daemon->isServiceRegistered(service);
    if (registered.isValid() && registered.value())
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

} // namespace

WakeWatch::WakeWatch(platform::bus::Bus bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    const QDBusConnection connection = m_bus.connection();
    if (!connection.isConnected() || !logindAvailable(connection)) {
        qCWarning(Log::session(), "No logind on the system bus: waking from sleep is not noticed");
        return;
    }
    // Naming the service makes Qt deliver the signal only from the name's current owner.
    m_watching = QDBusConnection(connection).connect(service, managerPath, managerInterface, signalName, this,
                                                     SLOT(handlePrepareForSleep(bool)));
    if (!m_watching)
        qCWarning(Log::session(), "The system bus refused the match for logind's sleep signal: waking is not noticed");
}

WakeWatch::~WakeWatch()
{
    if (m_watching)
        m_bus.connection().disconnect(service, managerPath, managerInterface, signalName, this, SLOT(handlePrepareForSleep(bool)));
}

void WakeWatch::handlePrepareForSleep(bool goingToSleep)
{
    if (!goingToSleep)
        emit woke();
}

} // namespace platform::power
