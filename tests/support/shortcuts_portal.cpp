#include "shortcuts_portal.h"

#include "test_env.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>

namespace testsupport {

namespace {

const QString backendName = QStringLiteral("org.freedesktop.impl.portal.NaltoTest");
const QString implInterface = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");
const QString portalProgram = QStringLiteral("/usr/libexec/xdg-desktop-portal");

struct Entry {
    QString id;
    QVariantMap properties;
};

} // namespace
} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::Entry)

namespace testsupport {

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const Entry& entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Entry& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

} // namespace

ShortcutsPortal::ShortcutsPortal()
    : QDBusVirtualObject()
    , m_bus(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                          QStringLiteral("shortcuts-portal-backend")))
{
    qDBusRegisterMetaType<Entry>();
    qDBusRegisterMetaType<QList<Entry>>();
    if (!QFileInfo::exists(portalProgram)) {
        m_missing = true;
        m_message = portalProgram + QStringLiteral(" is missing (Debian's xdg-desktop-portal)");
        return;
    }
    if (!m_bus.isConnected() || !m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this)
        || !m_bus.registerService(backendName)) {
        m_message = QStringLiteral("the portal's backend could not take its name on the private bus");
        return;
    }
    m_dir = freshDir(QStringLiteral("portals"));
    QFile definition(QDir(m_dir).filePath(QStringLiteral("nalto-test.portal")));
    if (!definition.open(QIODevice::WriteOnly)
        || definition.write("[portal]\nDBusName=org.freedesktop.impl.portal.NaltoTest\n"
                            "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=naltotest\n")
               < 0) {
        m_message = QStringLiteral("the portal definition could not be written");
        return;
    }
    definition.close();
    m_portal = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), m_dir);
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("naltotest"));
    m_portal->setProcessEnvironment(env);
    m_portal->setProcessChannelMode(QProcess::MergedChannels);
    m_portal->start(portalProgram, {QStringLiteral("--replace")});
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value()) {
            m_ready = true;
            return;
        }
        if (m_portal->state() == QProcess::NotRunning)
            break;
        // The portal asks its backend (this object) while it starts: keep answering.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    m_message = QStringLiteral("xdg-desktop-portal did not come up: ") + QString::fromLocal8Bit(m_portal->readAll());
}

ShortcutsPortal::~ShortcutsPortal()
{
    if (m_portal && m_portal->state() != QProcess::NotRunning) {
        m_portal->terminate();
        if (!m_portal->waitForFinished(3000))
            m_portal->kill();
        m_portal->waitForFinished(1000);
    }
    m_bus.unregisterService(backendName);
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("shortcuts-portal-backend"));
}

bool ShortcutsPortal::press(const QString& id)
{
    if (m_sessions.isEmpty())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"), implInterface,
                                                     QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(m_sessions.last())) << id << qulonglong(0) << QVariantMap();
    return m_bus.send(signal);
}

QString ShortcutsPortal::introspect(const QString&) const
{
    return QStringLiteral(
        "<interface name=\"org.freedesktop.impl.portal.GlobalShortcuts\">"
        "<method name=\"CreateSession\"><arg type=\"o\" direction=\"in\"/><arg type=\"o\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
        "<arg type=\"u\" direction=\"out\"/><arg type=\"a{sv}\" direction=\"out\"/></method>"
        "<method name=\"BindShortcuts\"><arg type=\"o\" direction=\"in\"/><arg type=\"o\" direction=\"in\"/>"
        "<arg type=\"a(sa{sv})\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" direction=\"in\"/>"
        "<arg type=\"u\" direction=\"out\"/><arg type=\"a{sv}\" direction=\"out\"/></method>"
        "<signal name=\"Activated\"><arg type=\"o\"/><arg type=\"s\"/><arg type=\"t\"/><arg type=\"a{sv}\"/></signal>"
        "<property name=\"version\" type=\"u\" access=\"read\"/>"
        "</interface>");
}

bool ShortcutsPortal::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    const QList<QVariant> args = message.arguments();
    if (message.interface() == u"org.freedesktop.DBus.Properties") {
        if (message.member() == u"GetAll")
            m_bus.send(message.createReply(QVariant::fromValue(QVariantMap{{QStringLiteral("version"), uint(1)}})));
        else
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        return true;
    }
    if (message.interface() != implInterface)
        return false;
    if (message.member() == u"CreateSession" && args.size() == 4) {
        m_sessions << args[1].value<QDBusObjectPath>().path();
        QDBusMessage reply = message.createReply();
        reply << uint(0) << QVariantMap();
        m_bus.send(reply);
        return true;
    }
    if (message.member() == u"BindShortcuts" && args.size() == 5) {
        QList<Entry> entries;
        args[2].value<QDBusArgument>() >> entries;
        for (const Entry& entry : std::as_const(entries))
            m_bound.append({entry.id, entry.properties.value(QStringLiteral("description")).toString()});
        QDBusMessage reply = message.createReply();
        reply << uint(0) << QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(entries)}};
        m_bus.send(reply);
        return true;
    }
    return false;
}

} // namespace testsupport
