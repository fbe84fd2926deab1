#include "brisko/relay/mcp_queue_crypto.h"
#include "brisko/relay/mcp_queue_key_store.h"
#include "brisko/relay/mcp_remote_protocol.h"

#include "brisko/core/keychain.h"
#include "platform/keychain/secret_items.h"
#include "relay_test_app.h"
#include "services.h"

#include "queue_sealer.h"

#include <gtest/gtest.h>

using namespace brisko;
using OpenError = MCPQueueCrypto::OpenError;
using relaytest::randomBytes;
using relaytest::sealBytes;

namespace {

Q_LOGGING_CATEGORY(testLog, "app.nalto.test.queue")

const QByteArray info = "nalto-queue-v1";

QString text(const QByteArray& bytes)
{
    return MCPRemoteProtocol::base64URLEncoded(bytes);
}

MCPQueueKey newKey()
{
    std::optional<MCPQueueKey> key = MCPQueueKey::generate();
    EXPECT_TRUE(key.has_value());
    return *key;
}

RelayIdentity queueIdentity(const QString& service)
{
    RelayIdentity relay = relaytest::relayIdentity();
    relay.keychainService = service;
    relay.queue = RelayQueue{info, {}};
    return relay;
}

} // namespace

TEST(QueueCrypto, OpensWhatTheSealerSealed)
{
    const MCPQueueKey key = newKey();
    const QByteArray request = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_meetings"}})";
    const QByteArray sealed = sealBytes(request, key.publicKey(), info);
    const auto opened = MCPQueueCrypto::open(text(sealed), key, info);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(*opened, request);

    const QByteArray empty = sealBytes({}, key.publicKey(), info);
    ASSERT_EQ(empty.size(), 94);
    const auto openedEmpty = MCPQueueCrypto::open(text(empty), key, info);
    ASSERT_TRUE(openedEmpty.ok());
    EXPECT_EQ(*openedEmpty, QByteArray());
    EXPECT_EQ(MCPQueueCrypto::open(text(empty), key, info).ok(), true); // opening changes nothing
}

TEST(QueueCrypto, RefusesWhatIsNotASealForThisKey)
{
    const MCPQueueKey key = newKey();
    // A seal whose standard Base64 text differs from the URL-safe one (a random seal has no "+" or "/"
    // in about one case of seventy-five).
    QByteArray sealed;
    do {
        sealed = sealBytes("{\"id\":1}", key.publicKey(), info);
    } while (QString::fromLatin1(sealed.toBase64()) == text(sealed));
    const auto changed = [&](qsizetype at, char value) {
        QByteArray bytes = sealed;
        bytes[at] = value;
        return text(bytes);
    };
    QByteArray offCurve = sealed;
    offCurve[65] = static_cast<char>(offCurve[65] ^ 0x01); // the last byte of Y
    QByteArray shortOne = sealBytes({}, key.publicKey(), info);
    shortOne.chop(1);
    QByteArray version2 = randomBytes(94);
    version2[0] = 2;

    struct Case {
        const char* name;
        QString sealed;
        QByteArray info;
        std::optional<MCPQueueKey> key;
        OpenError error;
    };
    const std::vector<Case> cases{
        {"93 bytes", text(shortOne), info, std::nullopt, OpenError::malformed},
        {"a trailing \"=\"", text(sealed) + "=", info, std::nullopt, OpenError::malformed},
        {"a line break", text(sealed).insert(8, "\n"), info, std::nullopt, OpenError::malformed},
        {"standard Base64", QString::fromLatin1(sealed.toBase64()), info, std::nullopt, OpenError::malformed},
        {"empty", QString(), info, std::nullopt, OpenError::malformed},
        {"version 2", text(version2), info, std::nullopt, OpenError::unsupportedVersion},
        {"version 0", changed(0, 0), info, std::nullopt, OpenError::unsupportedVersion},
        {"a one-time key byte", changed(10, static_cast<char>(sealed[10] ^ 0x40)), info, std::nullopt,
         OpenError::undecryptable},
        {"a first key byte of 2", changed(1, 2), info, std::nullopt, OpenError::undecryptable},
        {"a hybrid first key byte", changed(1, static_cast<char>(6 + (sealed[65] & 1))), info, std::nullopt,
         OpenError::undecryptable},
        {"a point off the curve", text(offCurve), info, std::nullopt, OpenError::undecryptable},
        {"a nonce byte", changed(70, static_cast<char>(sealed[70] ^ 1)), info, std::nullopt, OpenError::undecryptable},
        {"a tag byte", changed(sealed.size() - 1, static_cast<char>(sealed.back() ^ 1)), info, std::nullopt,
         OpenError::undecryptable},
        {"another info", text(sealed), "nalto-queue-v2", std::nullopt, OpenError::undecryptable},
        {"another computer's key", text(sealed), info, newKey(), OpenError::undecryptable},
    };
    for (const Case& c : cases) {
        const auto opened = MCPQueueCrypto::open(c.sealed, c.key.value_or(key), c.info);
        ASSERT_FALSE(opened.ok()) << c.name;
        EXPECT_EQ(opened.error(), c.error) << c.name;
    }
    // The untouched text still opens.
    EXPECT_TRUE(MCPQueueCrypto::open(text(sealed), key, info).ok());
}

TEST(QueueCrypto, KeepsTheKeyAsBase64OfItsScalar)
{
    const MCPQueueKey key = newKey();
    const QString stored = key.base64();
    EXPECT_EQ(stored.size(), 44);
    EXPECT_TRUE(stored.endsWith(u'='));
    const std::optional<MCPQueueKey> read = MCPQueueKey::fromBase64(stored);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->publicKey(), key.publicKey());
    EXPECT_EQ(read->publicKey().size(), 65);
    EXPECT_EQ(read->publicKey().at(0), 4);

    const QByteArray order = QByteArray::fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    for (const QString& bad : {stored.chopped(1), stored + "=", stored.left(20) + "\n" + stored.mid(20),
                               u'-' + stored.mid(1), u'_' + stored.mid(1),
                               QString::fromLatin1(QByteArray(31, 'k').toBase64()),
                               QString::fromLatin1(QByteArray(33, 'k').toBase64()),
                               QString::fromLatin1(QByteArray(32, '\0').toBase64()),
                               QString::fromLatin1(order.toBase64()), QStringLiteral("not a key")})
        EXPECT_FALSE(MCPQueueKey::fromBase64(bad).has_value()) << qPrintable(bad);
}

TEST(QueueKeyStore, MakesTheKeyOnceAndReplacesOnlyWhatIsNoKey)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    const RelayIdentity relay = queueIdentity("app.nalto.test.queue");
    const Keychain keychain(relay.keychainService);

    const std::optional<MCPQueueKey> first = MCPQueueCrypto::deviceKey(relay, testLog());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(keychain.read("nalto.remote.queueKey").value(), std::optional<QString>(first->base64()));
    const std::optional<MCPQueueKey> second = MCPQueueCrypto::deviceKey(relay, testLog());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->publicKey(), first->publicKey());

    for (const QString& noKey : {QStringLiteral("not Base64!"), QString::fromLatin1(QByteArray(32, '\0').toBase64())}) {
        ASSERT_TRUE(keychain.save(noKey, "nalto.remote.queueKey"));
        const std::optional<MCPQueueKey> replaced = MCPQueueCrypto::deviceKey(relay, testLog());
        ASSERT_TRUE(replaced.has_value()) << qPrintable(noKey);
        EXPECT_NE(replaced->publicKey(), first->publicKey());
        EXPECT_EQ(keychain.read("nalto.remote.queueKey").value(), std::optional<QString>(replaced->base64()));
    }

    // An identity without a queue neither reads nor makes a key.
    RelayIdentity noQueue = relay;
    noQueue.queue.reset();
    noQueue.keychainService = "app.nalto.test.noqueue";
    EXPECT_FALSE(MCPQueueCrypto::deviceKey(noQueue, testLog()).has_value());
    EXPECT_EQ(Keychain(noQueue.keychainService).read("nalto.remote.queueKey").value(), std::nullopt);
}

TEST(QueueKeyStore, LeavesAnUnreadableItemAloneAndHoldsNoKey)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    const RelayIdentity relay = queueIdentity("app.nalto.test.unreadable");
    // An item the keyring gives back but that is not text: it may be a key this computer cannot read
    // now, and calls in the queue may be sealed to it.
    const QByteArray binary("\xff\xfe\x00\x01", 4);
    ASSERT_EQ(platform::SecretItems::add(relay.keychainService, "nalto.remote.queueKey", "x", binary),
              platform::KeychainStatus::success);
    EXPECT_FALSE(MCPQueueCrypto::deviceKey(relay, testLog()).has_value());
    const platform::SecretLookup after = platform::SecretItems::copy(relay.keychainService, "nalto.remote.queueKey");
    EXPECT_EQ(after.status, platform::KeychainStatus::success);
    EXPECT_EQ(after.data, binary);
}

TEST(QueueKeyStoreDeathTest, MakesNoKeyWhileTheKeyringIsUnreachable)
{
    // In a fresh child process that reaches no Secret Service at all.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
            const bool none = !MCPQueueCrypto::deviceKey(queueIdentity("app.nalto.test.queue"), testLog()).has_value();
            std::exit(none ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Queue key not read: Keyring read failed with status: -25291");
}
