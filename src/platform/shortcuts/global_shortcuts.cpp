#include "platform/shortcuts/global_shortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUuid>

namespace platform::shortcuts {

namespace {

const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr int callTimeoutMs = 25000;

struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ShortcutEntry& entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ShortcutEntry& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

QString token()
{
    return QStringLiteral("nalto_") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

namespace detail {

// A relay of one Request's Response signal to a closure, gone after the first answer.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    std::function<void(uint, const QVariantMap&)> then;
public slots:
    void response(uint code, const QVariantMap& results)
    {
        if (then)
            std::exchange(then, nullptr)(code, results);
        deleteLater();
    }
};

} // namespace detail

} // namespace platform::shortcuts

Q_DECLARE_METATYPE(platform::shortcuts::ShortcutEntry)

namespace platform::shortcuts {

GlobalShortcuts::GlobalShortcuts(const platform::bus::Bus& bus, QObject* parent)
    : QObject(parent), m_bus(bus.connection())
{
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<QList<ShortcutEntry>>();
    m_bus.connect(QString::fromLatin1(service), desktopPath, interface, QStringLiteral("Activated"), this,
                  SLOT(handleActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

GlobalShortcuts::~GlobalShortcuts()
{
    m_bus.disconnect(QString::fromLatin1(service), desktopPath, interface, QStringLiteral("Activated"), this,
                     SLOT(handleActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    if (!m_session.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(QString::fromLatin1(service), m_session,
                                                            QStringLiteral("org.freedesktop.portal.Session"),
                                                            QStringLiteral("Close"));
        m_bus.send(close);
    }
}

QString GlobalShortcuts::requestPath(const QString& handleToken) const
{
    // The portal names a request after the caller's unique name and the caller's token.
    QString sender = m_bus.baseService();
    sender.remove(0, 1).replace(u'.', u'_');
    return desktopPath + QStringLiteral("/request/") + sender + u'/' + handleToken;
}

void GlobalShortcuts::fail(const QString& reason)
{
    if (std::exchange(m_failed, true))
        return;
    emit unavailable(reason);
}

void GlobalShortcuts::request(const QString& method, const QList<QVariant>& arguments, const QString& handleToken,
                              std::function<void(uint, const QVariantMap&)> then)
{
    // Listen before asking: the answer may come before the call returns.
    auto* waiter = new detail::ResponseWaiter;
    waiter->setParent(this);
    waiter->then = std::move(then);
    const QString path = requestPath(handleToken);
    m_bus.connect(QString::fromLatin1(service), path, requestInterface, QStringLiteral("Response"), waiter,
                  SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), desktopPath, interface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, waiter, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            waiter->deleteLater();
            fail(QStringLiteral("The desktop offers no global shortcuts (%1: %2)")
                     .arg(method, reply.error().message().isEmpty() ? reply.error().name() : reply.error().message()));
        }
    });
}

void GlobalShortcuts::bind(const QList<GlobalShortcut>& shortcuts)
{
    m_shortcuts = shortcuts;
    const QString handle = token();
    const QVariantMap options{{QStringLiteral("handle_token"), handle},
                              {QStringLiteral("session_handle_token"), token()}};
    request(QStringLiteral("CreateSession"), {options}, handle, [this](uint code, const QVariantMap& results) {
        if (code != 0) {
            fail(QStringLiteral("The desktop did not open a shortcuts session (answer %1)").arg(code));
            return;
        }
        const QVariant session = results.value(QStringLiteral("session_handle"));
        m_session = session.canConvert<QDBusObjectPath>() ? session.value<QDBusObjectPath>().path() : session.toString();
        if (m_session.isEmpty()) {
            fail(QStringLiteral("The desktop did not name its shortcuts session"));
            return;
        }
        QList<ShortcutEntry> entries;
        for (const GlobalShortcut& shortcut : std::as_const(m_shortcuts))
            entries.push_back({shortcut.id, {{QStringLiteral("description"), shortcut.description}}});
        const QString handle = token();
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(entries), QString(),
                 QVariantMap{{QStringLiteral("handle_token"), handle}}},
                handle, [this](uint code, const QVariantMap& results) {
                    if (code != 0) {
                        fail(QStringLiteral("The desktop did not bind the shortcuts (answer %1)").arg(code));
                        return;
                    }
                    QStringList ids;
                    const QVariant answered = results.value(QStringLiteral("shortcuts"));
                    if (answered.canConvert<QDBusArgument>()) {
                        QList<ShortcutEntry> list;
                        answered.value<QDBusArgument>() >> list;
                        for (const ShortcutEntry& entry : std::as_const(list))
                            ids << entry.id;
                    }
                    m_bound = true;
                    emit bound(ids);
                });
    });
}

void GlobalShortcuts::handleActivated(const QDBusObjectPath& session, const QString& id, qulonglong, const QVariantMap&)
{
    if (session.path() != m_session || m_session.isEmpty())
        return;
    emit activated(id);
}

} // namespace platform::shortcuts

#include "global_shortcuts.moc"
