#include "platform/tray/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QtEndian>
#include <QTimer>


#include <atomic>
#include <utility>

namespace platform::tray {

Q_LOGGING_CATEGORY(trayLog, "app.nalto.Tray")

namespace {

constexpr const char* watcherPath = "/StatusNotifierWatcher";
constexpr const char* watcherInterface = "org.kde.StatusNotifierWatcher";

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<IconPixmap>();
        qDBusRegisterMetaType<IconPixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        return true;
    }();
    (void)registered;
}

} // namespace

// The org.kde.StatusNotifierItem face of an item.
class ItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QList<platform::tray::IconPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(QList<platform::tray::IconPixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(QList<platform::tray::IconPixmap> AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(platform::tray::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString IconThemePath READ empty)

public:
    ItemAdaptor(StatusNotifierItem* item, QString id) : QDBusAbstractAdaptor(item), m_item(item), m_id(std::move(id))
    {
        connect(item, &StatusNotifierItem::newIcon, this, &ItemAdaptor::NewIcon);
        connect(item, &StatusNotifierItem::newTitle, this, &ItemAdaptor::NewTitle);
        connect(item, &StatusNotifierItem::newToolTip, this, &ItemAdaptor::NewToolTip);
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_id; }
    QString title() const { return m_item->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const
    {
        m_item->noteIconRead();
        return m_item->iconName();
    }
    IconPixmapList iconPixmap() const
    {
        m_item->noteIconRead();
        return m_item->iconPixmaps();
    }
    IconPixmapList noPixmaps() const { return {}; }
    QString empty() const { return {}; }
    ToolTip toolTip() const { return m_item->toolTip(); }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QString::fromLatin1(StatusNotifierItem::menuPath)); }

public slots:
    void Activate(int x, int y) { emit m_item->activated(QPoint(x, y)); }
    void SecondaryActivate(int x, int y) { emit m_item->secondaryActivated(QPoint(x, y)); }
    // Hosts that show the menu themselves read it over dbusmenu; the item has nothing else to show.
    void ContextMenu(int, int) {}
    void Scroll(int, const QString&) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* m_item;
    QString m_id;
};

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& icon)
{
    argument.beginStructure();
    argument << icon.width << icon.height << icon.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& icon)
{
    argument.beginStructure();
    argument >> icon.width >> icon.height >> icon.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.iconPixmaps << tip.title << tip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.iconPixmaps >> tip.title >> tip.description;
    argument.endStructure();
    return argument;
}

IconPixmap iconPixmap(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    IconPixmap icon{argb.width(), argb.height(), {}};
    icon.bytes.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<uchar*>(icon.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian<quint32>(line[x], out);
    }
    return icon;
}

StatusNotifierItem::StatusNotifierItem(const QString& id, const platform::bus::Bus& bus, QObject* parent)
    : QObject(parent), m_id(id), m_bus(bus.connection())
{
    registerTypes();
    static std::atomic<int> counter{0};
    m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(++counter);
    new ItemAdaptor(this, id);
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (m_started) {
        m_bus.unregisterObject(QString::fromLatin1(itemPath));
        m_bus.unregisterObject(QString::fromLatin1(menuPath));
        m_bus.unregisterService(m_serviceName);
    }
}

bool StatusNotifierItem::start()
{
    if (m_started)
        return true;
    if (!m_bus.isConnected())
        return false;
    if (!m_bus.registerObject(QString::fromLatin1(itemPath), this, QDBusConnection::ExportAdaptors) ||
        !m_menu.exportOn(m_bus, QString::fromLatin1(menuPath))) {
        qCWarning(trayLog, "The tray item's objects could not be exported");
        return false;
    }
    if (!m_bus.registerService(m_serviceName))
        qCWarning(trayLog, "The tray item's bus name was refused: %s", qUtf8Printable(m_bus.lastError().message()));
    m_started = true;

    m_watcher = new QDBusServiceWatcher(QString::fromLatin1(watcherService), m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                setWatcherRuns(!newOwner.isEmpty());
                if (newOwner.isEmpty()) {
                    watcherGone();
                } else {
                    m_attempts = 0;
                    registerWithWatcher();
                }
            });
    m_bus.connect(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                  QString::fromLatin1(watcherInterface), QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(checkHost()));
    setWatcherRuns(m_bus.interface()->isServiceRegistered(QString::fromLatin1(watcherService)));
    if (m_watcherRuns)
        registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher()
{
    m_registered = false;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService),
                                                       QString::fromLatin1(watcherPath),
                                                       QString::fromLatin1(watcherInterface),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError()) {
            // A watcher that has just taken its name may not serve its object yet: ask again shortly.
            if (++m_attempts < maxAttempts) {
                QTimer::singleShot(retryDelay, this, [this] {
                    if (m_bus.interface()->isServiceRegistered(QString::fromLatin1(watcherService)))
                        registerWithWatcher();
                });
                return;
            }
            qCWarning(trayLog, "The tray's watcher refused the item: %s", qUtf8Printable(done->error().message()));
            return;
        }
        m_attempts = 0;
        m_registered = true;
        emit registered();
        checkHost();
    });
}

void StatusNotifierItem::watcherGone()
{
    m_registered = false;
    setAvailable(false);
}

void StatusNotifierItem::checkHost()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService),
                                                      QString::fromLatin1(watcherPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString::fromLatin1(watcherInterface) << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *done;
        // A host shows only the items the watcher lists: one that registers before the watcher has
        // accepted ours (as after the watcher comes back) is no tray for it yet. The registration
        // asks again once it is through.
        setAvailable(m_registered && !reply.isError() && reply.value().variant().toBool());
        emit hostChecked();
    });
}

void StatusNotifierItem::setWatcherRuns(bool runs)
{
    if (runs == m_watcherRuns)
        return;
    m_watcherRuns = runs;
    emit watcherRunsChanged(runs);
}

void StatusNotifierItem::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged(available);
}

void StatusNotifierItem::noteIconRead()
{
    if (std::exchange(m_iconRead, true))
        return;
    // Queued: the answer that carries the icon goes out first.
    QMetaObject::invokeMethod(this, &StatusNotifierItem::iconServed, Qt::QueuedConnection);
}

void StatusNotifierItem::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit newTitle();
}

void StatusNotifierItem::setIcon(const QString& themeName, const QList<QImage>& sizes)
{
    m_iconName = themeName;
    m_pixmaps.clear();
    for (const QImage& image : sizes)
        m_pixmaps.append(iconPixmap(image));
    emit newIcon();
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& description)
{
    m_toolTip.title = title;
    m_toolTip.description = description;
    emit newToolTip();
}

} // namespace platform::tray

#include "status_notifier_item.moc"
