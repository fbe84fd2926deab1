#pragma once
// The tests' own notification server on the private session bus: owns
// org.freedesktop.Notifications on a connection of its own, records every Notify, answers
// CloseNotification (and announces NotificationClosed), can hold back its answers to Notify, and
// emits ActionInvoked as a desktop does when the user clicks. A Notify that names an open notice as
// its replaces_id takes that notice's place and id, as desktop notification servers do. Ask for
// testsupport::sessionBus() first.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace testsupport {

struct NotifyCall {
    uint id = 0; // the id the server gave (or will give)
    uint replaces = 0; // the replaces_id asked for
    QString appName;
    QString title;
    QString body;
    QStringList actions; // key, title, key, title, …
    QVariantMap hints;
    int expireTimeout = 0;
    bool open = true; // false once closed or replaced
};

class NotificationServer : public QDBusVirtualObject {
public:
    explicit NotificationServer(const QString& connectionName = QStringLiteral("notification-server"));
    ~NotificationServer() override;

    bool isRunning() const { return m_running; }

    const std::vector<NotifyCall>& notices() const { return m_notices; }
    int openCount() const;
    std::vector<uint> closeRequests() const { return m_closeRequests; }

    // While held, Notify calls get no answer until release().
    void hold() { m_holding = true; }
    void release();

    // The user clicked: ActionInvoked from the server, then (as servers do) no close. With a token,
    // ActivationToken comes first, as from a server that lets the app bring a window forward.
    bool invokeAction(uint id, const QString& action, const QString& activationToken = {});

    // Gives up the name; Notify then fails for lack of a server.
    void stop();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void answer(const QDBusMessage& call, uint id);

    QString m_name;
    QDBusConnection m_bus;
    bool m_running = false;
    bool m_holding = false;
    uint m_nextId = 1;
    std::vector<NotifyCall> m_notices;
    std::vector<uint> m_closeRequests;
    std::vector<std::pair<QDBusMessage, uint>> m_held;
};

// The signal the server sends, from any connection (to show that only the server is believed).
bool sendActionInvoked(QDBusConnection& bus, uint id, const QString& action);

// Asks the notification server on `bus` for its information and runs the event loop until the
// answer is in. The server answers calls in order, and its answers and signals reach `bus` in order:
// by then every post and close that `bus` sent before has been handled, and what the server said
// back has been delivered. An error answer (no server on the bus) counts as well; false when none
// came in time.
bool serverRoundTrip(const QDBusConnection& bus, int timeoutMs = 20000);

} // namespace testsupport
