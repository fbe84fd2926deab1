#pragma once
// Waits until one D-Bus connection has been handed, and has delivered, every message another
// connection sent it so far. The bus keeps the order of one connection's messages, and a connection
// handles what it receives in order: the answer to a Ping sent to `sender` comes back after every
// earlier signal of `sender`, and the answer's own delivery on the event loop runs after theirs. A
// test that expects a signal to be ignored waits on this, then looks, instead of sleeping. libdbus
// answers org.freedesktop.DBus.Peer on every connection by itself.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QString>
#include <QTest>

namespace testsupport {

// `sender` is a unique name or a name its connection owns. False when no answer came within the
// deadline (or the ping failed).
inline bool awaitMessagesFrom(const QDBusConnection& receiver, const QString& sender, int timeoutMs = 20000)
{
    const QDBusMessage ping = QDBusMessage::createMethodCall(sender, QStringLiteral("/"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
    QDBusPendingCallWatcher watcher(receiver.asyncCall(ping, timeoutMs));
    bool answered = false;
    bool failed = false;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&](QDBusPendingCallWatcher* call) {
        failed = call->isError();
        answered = true;
    });
    return QTest::qWaitFor([&] { return answered; }, timeoutMs + 1000) && !failed;
}

} // namespace testsupport
