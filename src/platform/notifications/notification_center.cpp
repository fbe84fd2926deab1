#include "platform/notifications/notification_center.h"

#include <QDBusMessage>
#include <QDBusPendingReply>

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

NotificationCenter::NotificationCenter(QString appName, QString desktopEntry, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_appName(std::move(appName))
    , m_desktopEntry(std::move(desktopEntry))
    , m_bus(std::move(bus))
{
    // Naming the service makes Qt deliver these signals only from the name's current owner.
    m_bus.connect(service(), path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(handleActionInvoked(uint, QString)));
    m_bus.connect(service(), path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(handleNotificationClosed(uint, uint)));
}

NotificationCenter::~NotificationCenter()
{
    removeAll();
    m_bus.disconnect(service(), path, interface, QStringLiteral("ActionInvoked"), this,
                     SLOT(handleActionInvoked(uint, QString)));
    m_bus.disconnect(service(), path, interface, QStringLiteral("NotificationClosed"), this,
                     SLOT(handleNotificationClosed(uint, uint)));
}

void NotificationCenter::add(const Notice& notice, std::function<void(std::optional<QString> error)> done)
{
    QStringList actions;
    for (const NoticeAction& action : notice.actions)
        actions << action.key << action.title;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), m_desktopEntry}};
    QDBusMessage call = QDBusMessage::createMethodCall(service(), path, interface, QStringLiteral("Notify"));
    call << m_appName << uint(0) << QString() << notice.title << notice.body << actions << hints << defaultExpiry;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, notifyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    done(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
                    return;
                }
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

void NotificationCenter::handleActionInvoked(uint id, const QString& action)
{
    const auto found = m_shown.find(id);
    if (found == m_shown.end())
        return; // not ours, or from an earlier run
    const Notice notice = found->second;
    emit responded(notice, action);
}

void NotificationCenter::handleNotificationClosed(uint id, uint)
{
    m_shown.erase(id);
}

} // namespace platform::notifications
