#include "platform/power/power_profiles.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace platform::power {

namespace {

const QString service = QStringLiteral("net.hadess.PowerProfiles");
const QString path = QStringLiteral("/net/hadess/PowerProfiles");
constexpr int callTimeoutMs = 5000;

} // namespace

PowerProfiles::PowerProfiles(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

std::optional<QString> PowerProfiles::activeProfile() const
{
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << service << QStringLiteral("ActiveProfile");
    const QDBusReply<QDBusVariant> reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant().toString();
}

} // namespace platform::power
