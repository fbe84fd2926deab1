// Its own process, so that the keyring it locks is not shared with other tests.

#include "nalto/files/audio_key.h"

#include "platform/keychain/secret_items.h"
#include "services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <gtest/gtest.h>

namespace KeychainStatus = platform::KeychainStatus;
using platform::SecretItems;

namespace {

// Locks the keyring's default collection through the Secret Service, as the desktop does when the
// screen locks or the user locks it by hand.
bool lockDefaultCollection(QString* why)
{
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                        QStringLiteral("lock-test"));
    QDBusMessage read = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "ReadAlias");
    read << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> alias = bus.call(read);
    if (!alias.isValid() || alias.value().path() == "/") {
        *why = "no default collection: " + alias.error().message();
        return false;
    }
    QDBusMessage lock = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(QList<QDBusObjectPath>{alias.value()});
    const QDBusMessage reply = bus.call(lock);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        *why = reply.errorMessage();
        return false;
    }
    return true;
}

} // namespace

TEST(LockedKeyring, IsAnErrorAndNeverMeansNoKey)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    AudioKey::Key stored;
    stored.bytes.fill(0x42);
    ASSERT_TRUE(AudioKey::addToKeychain(stored).ok());
    QString why;
    ASSERT_TRUE(lockDefaultCollection(&why)) << qPrintable(why);

    for (const auto& result : {AudioKey::current(), AudioKey::currentOrCreate()}) {
        ASSERT_FALSE(result.ok()) << "a locked keyring must not hand out or replace the key";
        EXPECT_EQ(result.error().kase, KeyError::Case::keychain) << qPrintable(result.error().description());
        EXPECT_EQ(result.error().status, KeychainStatus::interactionNotAllowed);
    }
    EXPECT_EQ(SecretItems::add("app.nalto.test", "x", "x", "x"), KeychainStatus::interactionNotAllowed);
}
