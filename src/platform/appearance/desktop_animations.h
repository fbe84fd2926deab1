#pragma once
// Whether the desktop lets apps animate: "enable-animations" of "org.gnome.desktop.interface" as the
// settings portal (org.freedesktop.portal.Settings) reads it, kept up with the portal's changes. GNOME's
// "Reduce animation" and the like set it; desktops that never do leave animations on.

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

namespace platform::appearance {

class DesktopAnimations : public QObject {
    Q_OBJECT
public:
    // On the session bus by default; tests pass a connection to their private bus. The first answer
    // comes without blocking: until then, and where no portal answers, animations are on.
    explicit DesktopAnimations(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool enabled() const { return m_enabled; }

signals:
    // The setting turned the other way.
    void changed(bool enabled);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void take(const QVariant& value);

    QDBusConnection m_bus;
    bool m_enabled = true;
};

} // namespace platform::appearance
