#pragma once
// A flat menu exported over D-Bus as com.canonical.dbusmenu (version 3), for tray hosts that show the
// item's menu themselves: entries with a label, an enabled flag or a separator; "clicked" events come
// back as `activated`. Every change of the entries raises the layout's revision and announces it with
// LayoutUpdated. Knows nothing of the app. Main thread.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace platform::tray {

struct MenuEntry {
    int id = 0; // above 0; 0 is the menu itself
    QString label;
    bool enabled = true;
    bool separator = false;
    bool operator==(const MenuEntry&) const = default;
};

// The wire shapes of the protocol.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
struct DBusMenuItemKeys {
    int id = 0;
    QStringList properties;
};
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuItemList = QList<DBusMenuItem>;
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

// Registers the types above with Qt's D-Bus type system; safe to call more than once.
void registerMenuTypes();

class DBusMenu : public QObject {
    Q_OBJECT
public:
    explicit DBusMenu(QObject* parent = nullptr);

    // Exports the menu at `path` on `bus`; false when the path is taken.
    bool exportOn(QDBusConnection bus, const QString& path);

    const std::vector<MenuEntry>& entries() const { return m_entries; }
    // Replaces the entries; a real change raises the revision and sends LayoutUpdated.
    void setEntries(std::vector<MenuEntry> entries);
    uint revision() const { return m_revision; }

    // The protocol's view, also what the D-Bus methods answer.
    DBusMenuLayoutItem layout(int parentId, int depth) const;
    QVariantMap properties(int id) const;
    // A host's event: "clicked" on an enabled entry activates it; anything else is ignored.
    void event(int id, const QString& eventId);
    using QObject::event;

signals:
    void activated(int id);
    void layoutUpdated(uint revision, int parent);

private:
    std::vector<MenuEntry> m_entries;
    uint m_revision = 1;
};

} // namespace platform::tray

Q_DECLARE_METATYPE(platform::tray::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(platform::tray::DBusMenuItem)
Q_DECLARE_METATYPE(platform::tray::DBusMenuItemKeys)
Q_DECLARE_METATYPE(platform::tray::DBusMenuEvent)
