#include "platform/keychain/secret_item_cache.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QThread>

namespace platform {

namespace {

// Hears the Secret Service's announcements of changed items and collections, from whichever program
// made them, and drops what the cache holds.
class SecretServiceWatch : public QObject {
    Q_OBJECT
public:
    explicit SecretServiceWatch(QObject* parent) : QObject(parent) {}
    ~SecretServiceWatch() override
    {
        if (m_started) {
            SecretItemCache::instance().stopWatching();
            QDBusConnection::disconnectFromBus(connectionName());
        }
    }

    bool start()
    {
        const QString address = sessionBusAddress();
        if (address.isEmpty())
            return false;
        QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName());
        if (!bus.isConnected()) {
            QDBusConnection::disconnectFromBus(connectionName());
            return false;
        }
        const struct {
            const char* interface;
            const char* name;
        } announcements[] = {
            {"org.freedesktop.Secret.Collection", "ItemCreated"},
            {"org.freedesktop.Secret.Collection", "ItemDeleted"},
            {"org.freedesktop.Secret.Collection", "ItemChanged"},
            {"org.freedesktop.Secret.Service", "CollectionCreated"},
            {"org.freedesktop.Secret.Service", "CollectionDeleted"},
            {"org.freedesktop.Secret.Service", "CollectionChanged"},
        };
        for (const auto& announcement : announcements)
            if (!bus.connect(QString(), QString(), QLatin1String(announcement.interface),
                             QLatin1String(announcement.name), this, SLOT(changed())))
                return false;
        m_started = true;
        return true;
    }

private slots:
    void changed() { SecretItemCache::instance().dropAll(); }

private:
    static QString connectionName() { return QStringLiteral("app.nalto.keyringWatch"); }

    // The bus the keyring library talks to: the session bus's address from the environment, else the
    // user's bus in the runtime folder. Asked by address, not as Qt's default session bus: the D-Bus
    // library fixes every bus's address from the environment at its first bus connection, and this
    // watch must not be what fixes them.
    static QString sessionBusAddress()
    {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (!address.isEmpty())
            return address;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
            return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
        return {};
    }

    bool m_started = false;
};

} // namespace

SecretItemCache& SecretItemCache::instance()
{
    static SecretItemCache cache;
    return cache;
}

QString SecretItemCache::key(const QString& service, const QString& account)
{
    return service + QChar(0) + account;
}

bool SecretItemCache::watching()
{
    if (m_watching)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    auto* watch = new SecretServiceWatch(app);
    if (!watch->start()) {
        delete watch;
        return false;
    }
    m_watching = true;
    ++m_generation;
    return true;
}

std::optional<SecretLookup> SecretItemCache::held(const QString& service, const QString& account, uint64_t* generation)
{
    std::lock_guard guard(m_lock);
    const bool watched = watching();
    *generation = m_generation;
    if (!watched)
        return std::nullopt;
    const auto found = m_items.constFind(key(service, account));
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}

void SecretItemCache::keep(const QString& service, const QString& account, const SecretLookup& answer,
                           uint64_t generation)
{
    if (answer.status != KeychainStatus::success && answer.status != KeychainStatus::itemNotFound)
        return;
    std::lock_guard guard(m_lock);
    if (m_watching && generation == m_generation)
        m_items.insert(key(service, account), answer);
}

void SecretItemCache::wrote(const QString& service, const QString& account, const std::optional<SecretLookup>& now)
{
    std::lock_guard guard(m_lock);
    ++m_generation;
    if (now && m_watching)
        m_items.insert(key(service, account), *now);
    else
        m_items.remove(key(service, account));
}

void SecretItemCache::dropAll()
{
    std::lock_guard guard(m_lock);
    ++m_generation;
    m_items.clear();
}

void SecretItemCache::stopWatching()
{
    std::lock_guard guard(m_lock);
    ++m_generation;
    m_watching = false;
    m_items.clear();
}

} // namespace platform

#include "secret_item_cache.moc"
