#include "platform/notifications/notification_center.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusReply>

namespace platform::notifications {

namespace {

const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr int notifyTimeoutMs = 25000;
constexpr int defaultExpiry = -1; // the server's own

QString service()
{
    return QString::fromLatin1(NotificationCenter::serviceName);
}

} // namespace

NotificationCenter::NotificationCenter(QString appName, QString desktopEntry, const platform::bus::Bus& bus,
                                       QObject* parent)
    : QObject(parent)
    , m_appName(std::move(appName))
    , m_desktopEntry(std::move(desktopEntry))
    , m_bus(bus.connection())
{
    // Naming the service makes Qt deliver these signals only from the name's current owner.
    m_bus.connect(service(), path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(handleActionInvoked(uint, QString)));
    m_bus.connect(service(), path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(handleNotificationClosed(uint, uint)));
    m_bus.connect(service(), path, interface, QStringLiteral("ActivationToken"), this,
                  SLOT(handleActivationToken(uint, QString)));
}

NotificationCenter::~NotificationCenter()
{
    removeAll();
    m_bus.disconnect(service(), path, interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(handleActionInvoked(uint, QString)));
    m_bus.disconnect(service(), path, interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(handleNotificationClosed(uint, uint)));
    m_bus.disconnect(service(), path, interface, QStringLiteral("ActivationToken"), this,
                     SLOT(handleActivationToken(uint, QString)));
}

void NotificationCenter::add(const Notice& notice, std::function<void(std::optional<QString> error)> done)
{
    QStringList actions;
    for (const NoticeAction& action : notice.actions)
        actions << action.key << action.title;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), m_desktopEntry}};
    // The notice on screen with the same identifier gives way to this one.
    uint replaces = 0;
    for (const auto& [id, shown] : m_shown)
        if (shown.identifier == notice.identifier)
            replaces = id;
    QDBusMessage call = QDBusMessage::createMethodCall(service(), path, interface, QStringLiteral("Notify"));
    call << m_appName << replaces << QString() << notice.title << notice.body << actions << hints << defaultExpiry;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, notifyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    done(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
                    return;
                }
                // The one replaced is gone whatever id the server gave the new one.
                for (auto it = m_shown.begin(); it != m_shown.end();)
                    it = it->second.identifier == notice.identifier ? m_shown.erase(it) : std::next(it);
                m_shown[reply.value()] = notice;
                done(std::nullopt);
            });
}

std::vector<Notice> NotificationCenter::delivered() const
{
    std::vector<Notice> result;
    for (const auto& [id, notice] : m_shown)
        result.push_back(notice);
    return result;
}

void NotificationCenter::remove(const QStringList& identifiers)
{
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (identifiers.contains(it->second.identifier)) {
            close(it->first);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
}

void NotificationCenter::removeAll()
{
    for (const auto& [id, notice] : m_shown)
        close(id);
    m_shown.clear();
}

void NotificationCenter::close(uint id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service(), path, interface, QStringLiteral("CloseNotification"));
    call << id;
    m_bus.send(call); // the answer carries nothing we act on
}

bool NotificationCenter::serverAvailable() const
{
    const QDBusConnectionInterface* daemon = m_bus.interface();
    if (!daemon)
        return false;
    if (daemon->isServiceRegistered(service()).value())
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service());
}

void NotificationCenter::handleActionInvoked(uint id, const QString& action)
{
    const auto found = m_shown.find(id);
    if (found == m_shown.end())
        return; // not ours, or from an earlier run
    const Notice notice = found->second;
    const auto token = m_tokens.find(id);
    const QString activationToken = token == m_tokens.end() ? QString() : token->second;
    if (token != m_tokens.end())
        m_tokens.erase(token);
    emit responded(notice, action, activationToken);
}

void NotificationCenter::handleActivationToken(uint id, const QString& token)
{
    if (m_shown.contains(id))
        m_tokens[id] = token;
}

void NotificationCenter::handleNotificationClosed(uint id, uint)
{
    m_shown.erase(id);
    m_tokens.erase(id);
}

} // namespace platform::notifications
