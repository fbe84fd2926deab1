#include "platform/power/upower.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace platform::power {

namespace {

const QString service = QStringLiteral("org.freedesktop.UPower");
const QString daemonPath = QStringLiteral("/org/freedesktop/UPower");
const QString daemonInterface = QStringLiteral("org.freedesktop.UPower");
const QString deviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int callTimeoutMs = 5000;

std::optional<QVariantMap> allProperties(const QDBusConnection& bus, const QString& path, const QString& interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("GetAll"));
    call << interface;
    const QDBusReply<QVariantMap> reply = bus.call(call, QDBus::Block, callTimeoutMs);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value();
}

} // namespace

UPower::UPower(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

UPower::~UPower()
{
    if (m_watching)
        m_bus.disconnect(service, daemonPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                         SLOT(handlePropertiesChanged(QString, QVariantMap, QStringList)));
}

bool UPower::isRunning() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const QDBusReply<bool> reply = m_bus.interface()->isServiceRegistered(service);
    return reply.isValid() && reply.value();
}

std::optional<bool> UPower::onBattery() const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, daemonPath, propertiesInterface, QStringLiteral("Get"));
    call << daemonInterface << QStringLiteral("OnBattery");
    const QDBusReply<QDBusVariant> reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant().toBool();
}

std::optional<std::vector<PowerDevice>> UPower::devices() const
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, daemonPath, daemonInterface, QStringLiteral("EnumerateDevices"));
    const QDBusReply<QList<QDBusObjectPath>> reply = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (!reply.isValid())
        return std::nullopt;
    std::vector<PowerDevice> result;
    for (const QDBusObjectPath& path : reply.value()) {
        const std::optional<QVariantMap> props = allProperties(m_bus, path.path(), deviceInterface);
        if (!props)
            return std::nullopt;
        result.push_back({path.path(), props->value(QStringLiteral("Type")).toUInt(),
                          props->value(QStringLiteral("PowerSupply")).toBool()});
    }
    return result;
}

bool UPower::watch()
{
    m_watching = m_bus.connect(service, daemonPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                               SLOT(handlePropertiesChanged(QString, QVariantMap, QStringList)));
    return m_watching;
}

void UPower::handlePropertiesChanged(const QString& interface, const QVariantMap&, const QStringList&)
{
    if (interface == daemonInterface)
        emit propertiesChanged();
}

} // namespace platform::power
