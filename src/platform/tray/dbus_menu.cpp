#include "platform/tray/dbus_menu.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMetaType>

namespace platform::tray {

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        const QVariant value = child.variant();
        if (value.canConvert<QDBusArgument>())
            item.children.append(qdbus_cast<DBusMenuLayoutItem>(value.value<QDBusArgument>()));
        else
            item.children.append(value.value<DBusMenuLayoutItem>());
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

void registerMenuTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        return true;
    }();
    (void)registered;
}

namespace {

// The com.canonical.dbusmenu face of a DBusMenu.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(DBusMenu* menu) : QDBusAbstractAdaptor(menu), m_menu(menu)
    {
        connect(menu, &DBusMenu::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
    }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList&, platform::tray::DBusMenuLayoutItem& layout)
    {
        layout = m_menu->layout(parentId, recursionDepth);
        return m_menu->revision();
    }
    QList<platform::tray::DBusMenuItem> GetGroupProperties(const QList<int>& ids, const QStringList&)
    {
        DBusMenuItemList items;
        for (int id : ids)
            items.append({id, m_menu->properties(id)});
        return items;
    }
    QDBusVariant GetProperty(int id, const QString& name)
    {
        return QDBusVariant(m_menu->properties(id).value(name));
    }
    void Event(int id, const QString& eventId, const QDBusVariant&, uint) { m_menu->event(id, eventId); }
    QList<int> EventGroup(const QList<platform::tray::DBusMenuEvent>& events)
    {
        QList<int> unknown;
        for (const DBusMenuEvent& e : events) {
            if (m_menu->properties(e.id).isEmpty())
                unknown.append(e.id);
            else
                m_menu->event(e.id, e.eventId);
        }
        return unknown;
    }
    bool AboutToShow(int) { return false; }
    QList<int> AboutToShowGroup(const QList<int>&, QList<int>& idErrors)
    {
        idErrors.clear();
        return {};
    }

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(const QList<platform::tray::DBusMenuItem>& updated,
                                const QList<platform::tray::DBusMenuItemKeys>& removed);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenu* m_menu;
};

} // namespace

DBusMenu::DBusMenu(QObject* parent) : QObject(parent)
{
    registerMenuTypes();
    new DBusMenuAdaptor(this);
}

bool DBusMenu::exportOn(QDBusConnection bus, const QString& path)
{
    return bus.registerObject(path, this, QDBusConnection::ExportAdaptors);
}

void DBusMenu::setEntries(std::vector<MenuEntry> entries)
{
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    ++m_revision;
    emit layoutUpdated(m_revision, 0);
}

QVariantMap DBusMenu::properties(int id) const
{
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    for (const MenuEntry& entry : m_entries) {
        if (entry.id != id)
            continue;
        if (entry.separator)
            return {{QStringLiteral("type"), QStringLiteral("separator")}};
        return {{QStringLiteral("label"), entry.label},
                {QStringLiteral("enabled"), entry.enabled},
                {QStringLiteral("visible"), true}};
    }
    return {};
}

DBusMenuLayoutItem DBusMenu::layout(int parentId, int depth) const
{
    DBusMenuLayoutItem item{parentId, properties(parentId), {}};
    if (parentId == 0 && depth != 0) {
        for (const MenuEntry& entry : m_entries)
            item.children.append({entry.id, properties(entry.id), {}});
    }
    return item;
}

void DBusMenu::event(int id, const QString& eventId)
{
    if (eventId != QLatin1String("clicked"))
        return;
    for (const MenuEntry& entry : m_entries) {
        if (entry.id == id && entry.enabled && !entry.separator) {
            emit activated(id);
            return;
        }
    }
}

} // namespace platform::tray

#include "dbus_menu.moc"
