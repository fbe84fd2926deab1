#pragma once
// Shortcuts the user presses anywhere on the desktop, through xdg-desktop-portal's GlobalShortcuts
// interface (backends in KDE Plasma 5.27+ and GNOME 48+). The app names its shortcuts with a
// description each and no preferred keys: the desktop lets the user pick the keys. Without the
// interface (older desktops, most X11 sessions) nothing is bound and `unavailable` says why; users then
// bind the command line's verbs in their desktop's keyboard settings. Main thread.

#include "platform/bus/bus.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace platform::shortcuts {

struct GlobalShortcut {
    QString id;          // stable, e.g. "start"
    QString description; // what the desktop's settings show
};

class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";

    explicit GlobalShortcuts(const platform::bus::Bus& bus = platform::bus::Bus::session(), QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    // Opens a session with the portal and binds the shortcuts; `bound` or `unavailable` follows.
    void bind(const QList<GlobalShortcut>& shortcuts);
    bool isBound() const { return m_bound; }

signals:
    // The portal took the shortcuts (the ids it answered with).
    void bound(const QStringList& ids);
    // No shortcuts are bound: no portal, no GlobalShortcuts interface, or a refusal.
    void unavailable(const QString& reason);
    // The user pressed the shortcut.
    void activated(const QString& id);

private slots:
    void handleActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                         const QVariantMap& options);

private:
    // Calls a portal method that answers through a Request object's Response signal.
    void request(const QString& method, const QList<QVariant>& arguments, const QString& handleToken,
                 std::function<void(uint response, const QVariantMap& results)> then);
    QString requestPath(const QString& handleToken) const;
    void fail(const QString& reason);

    QDBusConnection m_bus;
    QList<GlobalShortcut> m_shortcuts;
    QString m_session;
    bool m_bound = false;
    bool m_failed = false;
    int m_requests = 0;
};

} // namespace platform::shortcuts
