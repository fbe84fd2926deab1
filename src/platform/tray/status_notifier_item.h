#pragma once
// The app's item in the desktop's tray, as a StatusNotifierItem of our own on the session bus (KDE
// Plasma; GNOME with the AppIndicator extension): an icon given as pixmaps and as an installed icon
// name, a title, a tooltip and a com.canonical.dbusmenu menu for hosts that show only a menu. The item
// registers with org.kde.StatusNotifierWatcher, and again whenever a watcher appears; the tray is
// there (`available`) once a watcher that has a host registered has accepted the item. Knows nothing
// of the app.
// Main thread.

#include "platform/bus/bus.h"
#include "platform/tray/dbus_menu.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <chrono>

class QDBusServiceWatcher;

namespace platform::tray {

// One picture of an icon on the wire: width, height and ARGB32 pixels in network byte order.
struct IconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using IconPixmapList = QList<IconPixmap>;
struct ToolTip {
    QString iconName;
    IconPixmapList iconPixmaps;
    QString title;
    QString description;
};

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& icon);
const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& icon);
QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& tip);

// The wire form of an image: ARGB32 at its size, each pixel big-endian.
IconPixmap iconPixmap(const QImage& image);

class ItemAdaptor;

class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* itemPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";

    // `id` names the item to the host ("nalto"); `bus` is the session bus in the app.
    StatusNotifierItem(const QString& id, const platform::bus::Bus& bus, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Takes a name on the bus, exports the item and its menu, and registers with the watcher when one
    // runs. False when the bus cannot be used.
    bool start();

    // The item's bus name ("org.kde.StatusNotifierItem-<pid>-<n>").
    QString serviceName() const { return m_serviceName; }
    // A watcher has the watcher's name on the bus (with or without a host).
    bool watcherRuns() const { return m_watcherRuns; }
    // The watcher accepted the item and a host has registered with it: a tray shows the item.
    bool available() const { return m_available; }
    // The watcher accepted the item since it last appeared.
    bool isRegistered() const { return m_registered; }

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString iconName() const { return m_iconName; }
    const IconPixmapList& iconPixmaps() const { return m_pixmaps; }
    // The icon: an installed theme name and the pictures (one per size); every change sends NewIcon.
    void setIcon(const QString& themeName, const QList<QImage>& sizes);
    const ToolTip& toolTip() const { return m_toolTip; }
    void setToolTip(const QString& title, const QString& description);

    DBusMenu& menu() { return m_menu; }

signals:
    // The host asks for the item's main action at a point of the screen (0, 0 when it gives none).
    void activated(QPoint at);
    void secondaryActivated(QPoint at);
    // The watcher accepted a registration.
    void registered();
    void availableChanged(bool available);
    // The watcher answered whether a host is registered (after availableChanged, when that changed).
    void hostChecked();
    void watcherRunsChanged(bool runs);
    // A host has read the item's icon (its pictures or its theme name) for the first time; sent once,
    // after the answer that carried it.
    void iconServed();
    // Sent on the bus as the item's signals.
    void newIcon();
    void newTitle();
    void newToolTip();

private slots:
    // Asks the watcher whether a host is registered (also on StatusNotifierHostRegistered).
    void checkHost();

private:
    friend class ItemAdaptor;
    void noteIconRead();
    void registerWithWatcher();
    void watcherGone();
    void setAvailable(bool available);
    void setWatcherRuns(bool runs);

    QString m_id;
    QDBusConnection m_bus;
    QString m_serviceName;
    QString m_title;
    QString m_iconName;
    IconPixmapList m_pixmaps;
    ToolTip m_toolTip;
    DBusMenu m_menu;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_available = false;
    bool m_watcherRuns = false;
    bool m_registered = false;
    bool m_started = false;
    bool m_iconRead = false;
    int m_attempts = 0;
    static constexpr int maxAttempts = 20;
    static constexpr std::chrono::milliseconds retryDelay{250};
};

} // namespace platform::tray

Q_DECLARE_METATYPE(platform::tray::IconPixmap)
Q_DECLARE_METATYPE(platform::tray::ToolTip)
