#include "platform/host/host_name.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QSysInfo>
#include <QVariantMap>

namespace platform {

namespace {

const QString hostnamed = QStringLiteral("org.freedesktop.hostname1");
// Asked when a name is shown; a daemon that is being started must not hold up the caller for long.
constexpr int callTimeoutMs = 500;

} // namespace

QString computerName(const QDBusConnection& bus)
{
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(hostnamed, QStringLiteral("/org/freedesktop/hostname1"),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("GetAll"));
        call << hostnamed;
        const QDBusReply<QVariantMap> reply = bus.call(call, QDBus::Block, callTimeoutMs);
        if (reply.isValid()) {
            for (const char* property : {"PrettyHostname", "StaticHostname"}) {
                const QString name = reply.value().value(QLatin1String(property)).toString().trimmed();
                if (!name.isEmpty())
                    return name;
            }
        }
    }
    return QSysInfo::machineHostName().trimmed();
}

} // namespace platform
