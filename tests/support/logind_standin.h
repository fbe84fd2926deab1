#pragma once
// A stand-in for logind on the tests' private system bus: owns org.freedesktop.login1 on a
// connection of its own and announces sleep and waking as logind does. Ask for
// testsupport::systemBus() first.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QString>

namespace testsupport {

class LogindStandIn {
public:
    explicit LogindStandIn(const QString& connectionName = QStringLiteral("logind-standin"))
        : m_name(connectionName)
        , m_bus(QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), m_name))
    {
        m_owns = m_bus.isConnected() && m_bus.registerService(service());
    }
    ~LogindStandIn()
    {
        if (m_owns)
            m_bus.unregisterService(service());
        QDBusConnection::disconnectFromBus(m_name);
    }
    LogindStandIn(const LogindStandIn&) = delete;
    LogindStandIn& operator=(const LogindStandIn&) = delete;

    bool ownsName() const { return m_owns; }

    // logind's PrepareForSleep: true before sleeping, false after waking.
    bool prepareForSleep(bool goingToSleep) { return send(m_bus, goingToSleep); }

    // The same signal from any connection (one that does not own logind's name).
    static bool send(QDBusConnection& bus, bool goingToSleep)
    {
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                          QStringLiteral("org.freedesktop.login1.Manager"),
                                                          QStringLiteral("PrepareForSleep"));
        message << goingToSleep;
        return bus.send(message);
    }

    static QString service() { return QStringLiteral("org.freedesktop.login1"); }

private:
    QString m_name;
    QDBusConnection m_bus;
    bool m_owns = false;
};

} // namespace testsupport
