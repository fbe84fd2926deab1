#include "notification_server.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QTest>

namespace testsupport {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage signalMessage(const QString& name)
{
    return QDBusMessage::createSignal(path, interface, name);
}

} // namespace

NotificationServer::NotificationServer(const QString& connectionName)
    : m_name(connectionName)
    , m_bus(QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), m_name))
{
    m_running = m_bus.isConnected() && m_bus.registerVirtualObject(path, this)
                && m_bus.registerService(service);
}

NotificationServer::~NotificationServer()
{
    stop();
    m_bus.unregisterObject(path);
    QDBusConnection::disconnectFromBus(m_name);
}

int NotificationServer::openCount() const
{
    int count = 0;
    for (const NotifyCall& notice : m_notices)
        count += notice.open ? 1 : 0;
    return count;
}

void NotificationServer::release()
{
    m_holding = false;
    for (const auto& [call, id] : m_held)
        answer(call, id);
    m_held.clear();
}

bool NotificationServer::invokeAction(uint id, const QString& action, const QString& activationToken)
{
    if (!activationToken.isEmpty()) {
        QDBusMessage token = signalMessage(QStringLiteral("ActivationToken"));
        token << id << activationToken;
        if (!m_bus.send(token))
            return false;
    }
    return sendActionInvoked(m_bus, id, action);
}

void NotificationServer::stop()
{
    if (m_running)
        m_bus.unregisterService(service);
    m_running = false;
}

QString NotificationServer::introspect(const QString&) const
{
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\">"
        "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
        "<arg type=\"u\" direction=\"out\"/></method>"
        "<method name=\"CloseNotification\"><arg type=\"u\" direction=\"in\"/></method>"
        "<method name=\"GetServerInformation\"><arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/>"
        "<arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/></method>"
        "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
        "<signal name=\"NotificationClosed\"><arg type=\"u\"/><arg type=\"u\"/></signal>"
        "<signal name=\"ActivationToken\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
        "</interface>");
}

bool NotificationServer::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    if (message.interface() != interface)
        return false;
    const QList<QVariant> args = message.arguments();
    if (message.member() == u"Notify" && args.size() == 8) {
        NotifyCall notice;
        notice.replaces = args[1].toUInt();
        notice.id = 0;
        for (NotifyCall& earlier : m_notices)
            if (notice.replaces != 0 && earlier.id == notice.replaces && earlier.open) {
                earlier.open = false;
                notice.id = earlier.id;
            }
        if (notice.id == 0)
            notice.id = m_nextId++;
        notice.appName = args[0].toString();
        notice.title = args[3].toString();
        notice.body = args[4].toString();
        notice.actions = args[5].toStringList();
        const QDBusArgument hints = args[6].value<QDBusArgument>();
        hints >> notice.hints;
        notice.expireTimeout = args[7].toInt();
        m_notices.push_back(notice);
        if (m_holding) {
            message.setDelayedReply(true);
            m_held.emplace_back(message, notice.id);
        } else {
            answer(message, notice.id);
        }
        return true;
    }
    if (message.member() == u"GetServerInformation") {
        m_bus.send(message.createReply(
            QVariantList{QStringLiteral("nalto-test"), QStringLiteral("nalto"), QStringLiteral("1.0"), QStringLiteral("1.2")}));
        return true;
    }
    if (message.member() == u"CloseNotification" && args.size() == 1) {
        const uint id = args[0].toUInt();
        m_closeRequests.push_back(id);
        m_bus.send(message.createReply());
        for (NotifyCall& notice : m_notices)
            if (notice.id == id && notice.open) {
                notice.open = false;
                QDBusMessage closed = signalMessage(QStringLiteral("NotificationClosed"));
                closed << id << uint(3); // closed by a call to CloseNotification
                m_bus.send(closed);
            }
        return true;
    }
    return false;
}

void NotificationServer::answer(const QDBusMessage& call, uint id)
{
    m_bus.send(call.createReply(QVariant::fromValue(id)));
}

bool sendActionInvoked(QDBusConnection& bus, uint id, const QString& action)
{
    QDBusMessage message = signalMessage(QStringLiteral("ActionInvoked"));
    message << id << action;
    return bus.send(message);
}

bool serverRoundTrip(const QDBusConnection& bus, int timeoutMs)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetServerInformation"));
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, timeoutMs));
    bool answered = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&answered] { answered = true; });
    return QTest::qWaitFor([&answered] { return answered; }, timeoutMs + 1000);
}

} // namespace testsupport
