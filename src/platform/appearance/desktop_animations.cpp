#include "platform/appearance/desktop_animations.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace platform::appearance {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal's "Read" wraps the value in a second variant; "ReadOne" and the change signal do not.
QVariant unwrapped(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopAnimations::DesktopAnimations(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // The slot's argument types must be known by name before the bus can match the signal to it.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << interfaceGroup << animationsKey;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // No portal, or one that does not know the key: the desktop has said nothing against animating.
        if (!reply.isError())
            take(reply.value().variant());
    });
}

void DesktopAnimations::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == interfaceGroup && key == animationsKey)
        take(value.variant());
}

void DesktopAnimations::take(const QVariant& value)
{
    const QVariant plain = unwrapped(value);
    if (plain.metaType() != QMetaType::fromType<bool>())
        return;
    if (plain.toBool() == m_enabled)
        return;
    m_enabled = plain.toBool();
    emit changed(m_enabled);
}

} // namespace platform::appearance
