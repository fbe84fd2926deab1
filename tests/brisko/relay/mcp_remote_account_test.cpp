#include "brisko/relay/mcp_remote_account.h"

#include "platform/defaults/user_defaults.h"
#include "platform/keychain/secret_items.h"
#include "relay_test_app.h"
#include "services.h"
#include "settings_file.h"
#include "test_env.h"

#include <gtest/gtest.h>

using namespace brisko;
using Registration = MCPRemoteAPI::Registration;

namespace {

QString repeated(const QString& text, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

QStringList ids(int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out << QStringLiteral("q%1").arg(i);
    return out;
}

// A store over a fresh settings file and the private keyring, naming the computer "Work Laptop".
class RemoteAccount : public ::testing::Test {
protected:
    void SetUp() override { NALTO_NEED_SERVICE(testsupport::keyring()); }

    const QString path = testsupport::freshDir() + "/Nalto.conf";
    platform::UserDefaults defaults{path};
    const RelayIdentity relay = relaytest::relayIdentity();
    MCPRemoteAccount account{relay, defaults, std::nullopt, [] { return QStringLiteral("Work Laptop"); }};
    const Keychain keychain{relay.keychainService};
};

} // namespace

TEST_F(RemoteAccount, KeepsItsSettingsUnderTheirOwnNames)
{
    account.setEnabled(true);
    ASSERT_TRUE(account.save({"U1", "D1", "token-1"}));
    account.setDeviceName("Anna's laptop");
    MCPQueueLedger ledger;
    ledger.record("q1");
    ledger.record("q2");
    account.setLedger(ledger);
    defaults.sync();

    const QByteArray file = testsupport::fileBytes(path);
    for (const char* line : {"nalto.mcp.remote.enabled=true", "nalto.mcp.remote.userId=U1", "nalto.mcp.remote.deviceId=D1",
                             "nalto.mcp.remote.deviceName=Anna's laptop", "nalto.mcp.remote.appliedQueueIds=q1, q2"})
        EXPECT_TRUE(file.contains(line)) << line << "\n" << file.constData();
    EXPECT_FALSE(file.contains("token-1"));
    EXPECT_EQ(keychain.read("nalto.remote.deviceToken").value(), std::optional<QString>("token-1"));

    // Another store over the same identity sees the same registration at once.
    platform::UserDefaults sameFile(path);
    const MCPRemoteAccount other(relay, sameFile);
    EXPECT_TRUE(other.isEnabled());
    EXPECT_EQ(other.userId(), std::optional<QString>("U1"));
    EXPECT_EQ(other.deviceId(), std::optional<QString>("D1"));
    EXPECT_EQ(other.ledger(), ledger);
    EXPECT_EQ(other.deviceToken().value(), std::optional<QString>("token-1"));
    EXPECT_TRUE(other.isRegistered());
}

TEST_F(RemoteAccount, ReadsTheDeviceNameTrimmedAndShortened)
{
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467"); // one character
    struct Case {
        std::optional<QByteArray> stored; // as the settings file holds it
        QString read;
    };
    const std::vector<Case> cases{
        {std::nullopt, "Work Laptop"},
        {QByteArray("\"  Anna's laptop \\n\""), "Anna's laptop"},
        {QByteArray("\"   \\n\""), "Work Laptop"},
        {QByteArray(""), "Work Laptop"},
        {repeated(family, 150).toUtf8(), repeated(family, 100)},
        {repeated("x", 150).toUtf8(), repeated("x", 100)},
        {repeated("x", 100).toUtf8(), repeated("x", 100)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::writeSettingsFile(
            path, c.stored ? "nalto.mcp.remote.deviceName=" + *c.stored : QByteArray("other=1")));
        platform::UserDefaults fresh(path);
        const MCPRemoteAccount reader(relay, fresh, std::nullopt, [] { return QStringLiteral("Work Laptop"); });
        EXPECT_EQ(reader.deviceName(), c.read) << (c.stored ? c.stored->constData() : "(absent)");
    }
}

TEST_F(RemoteAccount, StoresTheDeviceNameWholeAndForgetsABlankOne)
{
    const QString long150 = repeated("n", 150);
    account.setDeviceName(" " + long150 + "\n");
    EXPECT_EQ(defaults.stringValue("nalto.mcp.remote.deviceName"), std::optional<QString>(long150));
    EXPECT_EQ(account.deviceName(), repeated("n", 100));

    account.setDeviceName("   ");
    EXPECT_FALSE(defaults.contains("nalto.mcp.remote.deviceName"));
    EXPECT_EQ(account.deviceName(), "Work Laptop");

    const MCPRemoteAccount nameless(relay, defaults, std::nullopt, [] { return QStringLiteral(" \t"); });
    EXPECT_EQ(nameless.deviceName(), "Computer");
    EXPECT_EQ(MCPRemoteAccount::defaultDeviceName([] { return QString(); }), "Computer");
    EXPECT_EQ(MCPRemoteAccount::defaultDeviceName([] { return QStringLiteral(" Anna's Laptop\n"); }), "Anna's Laptop");
}

TEST_F(RemoteAccount, KeepsTheLedgerOnlyForTheSameDevice)
{
    struct Case {
        const char* name;
        std::optional<QString> storedDeviceId;
        QString newDeviceId;
        bool ledgerKept;
    };
    const std::vector<Case> cases{
        {"same device", "D1", "D1", true},
        {"another device", "D1", "D2", false},
        {"no device stored", std::nullopt, "D1", false},
    };
    for (const Case& c : cases) {
        account.clear();
        account.setDeviceId(c.storedDeviceId);
        account.setLedger(MCPQueueLedger(ids(1, 3)));
        account.setEnabled(true);
        account.setDeviceName("Desk");
        ASSERT_TRUE(account.save({"U9", c.newDeviceId, "token"})) << c.name;
        EXPECT_EQ(account.ledger().ids(), c.ledgerKept ? ids(1, 3) : QStringList()) << c.name;
        EXPECT_TRUE(defaults.contains("nalto.mcp.remote.appliedQueueIds")) << c.name;
        EXPECT_EQ(account.userId(), std::optional<QString>("U9")) << c.name;
        EXPECT_EQ(account.deviceId(), std::optional<QString>(c.newDeviceId)) << c.name;
        EXPECT_TRUE(account.isEnabled()) << c.name;
        EXPECT_EQ(account.deviceName(), "Desk") << c.name;
    }
}

TEST_F(RemoteAccount, ARefusedTokenWritesNothingAndKeepsTheEarlierToken)
{
    ASSERT_TRUE(account.save({"U1", "D1", "earlier"}));
    account.setLedger(MCPQueueLedger(ids(1, 2)));

    // The keyring itself, except that it refuses to store.
    MCPDeviceTokenStore refusing = MCPDeviceTokenStore::keychain(relay);
    refusing.save = [](const QString&) -> Status<KeychainError> {
        return fail(KeychainError{KeychainError::Kind::saveFailed, -25308});
    };
    MCPRemoteAccount refused(relay, defaults, refusing);
    const Status<KeychainError> saved = refused.save({"U2", "D2", "later"});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().description(), "Keyring save failed with status: -25308");

    EXPECT_EQ(account.userId(), std::optional<QString>("U1"));
    EXPECT_EQ(account.deviceId(), std::optional<QString>("D1"));
    EXPECT_EQ(account.ledger().ids(), ids(1, 2));
    EXPECT_EQ(account.deviceToken().value(), std::optional<QString>("earlier"));
}

TEST_F(RemoteAccount, ClearForgetsTheRegistrationButNotTheName)
{
    account.setEnabled(true);
    account.setDeviceName("Desk");
    ASSERT_TRUE(account.save({"U1", "D1", "token"}));
    account.setLedger(MCPQueueLedger(ids(1, 5)));
    ASSERT_TRUE(account.isRegistered());

    account.clear();
    EXPECT_FALSE(account.isEnabled());
    EXPECT_TRUE(defaults.contains("nalto.mcp.remote.enabled")); // false is written, not removed
    EXPECT_EQ(account.userId(), std::nullopt);
    EXPECT_EQ(account.deviceId(), std::nullopt);
    EXPECT_FALSE(defaults.contains("nalto.mcp.remote.appliedQueueIds"));
    EXPECT_EQ(account.ledger(), MCPQueueLedger());
    EXPECT_EQ(account.deviceToken().value(), std::nullopt);
    EXPECT_FALSE(account.isRegistered());
    EXPECT_EQ(account.deviceName(), "Desk");
}

TEST_F(RemoteAccount, KeepsTheNewestTwoHundredAppliedIds)
{
    account.setLedger(MCPQueueLedger());
    defaults.set("nalto.mcp.remote.appliedQueueIds", ids(1, 250));
    MCPQueueLedger ledger = account.ledger();
    EXPECT_EQ(ledger.ids(), ids(51, 250));

    ledger.record("q100"); // already held: stays where it is
    EXPECT_EQ(ledger.ids(), ids(51, 250));
    ledger.record("q251");
    EXPECT_EQ(ledger.ids(), ids(52, 251));
    EXPECT_TRUE(ledger.contains("q251"));
    EXPECT_FALSE(ledger.contains("q51"));
    EXPECT_FALSE(ledger.contains("Q251"));

    MCPQueueLedger small(ids(1, 199));
    small.record("q200");
    EXPECT_EQ(small.ids(), ids(1, 200));
    small.record("q201");
    EXPECT_EQ(small.ids(), ids(2, 201));
}

TEST_F(RemoteAccount, KeepsEachFailedIdsErrorBesideTheIds)
{
    MCPQueueLedger ledger;
    ledger.record("q1");
    ledger.record("q2", QStringLiteral("Nalto couldn't decrypt it."));
    ledger.record("q2"); // held already: keeps its failure
    account.setLedger(ledger);
    defaults.sync();
    EXPECT_TRUE(testsupport::fileBytes(path).contains("nalto.mcp.remote.appliedQueueIds=q1, q2"));

    platform::UserDefaults sameFile(path);
    const MCPQueueLedger read = MCPRemoteAccount(relay, sameFile).ledger();
    EXPECT_EQ(read, ledger);
    EXPECT_EQ(read.failure("q1"), std::nullopt);
    EXPECT_EQ(read.failure("q2"), std::optional<QString>("Nalto couldn't decrypt it."));

    // A failure falls out with its id at the limit, and a stored failure of an id not held is dropped.
    MCPQueueLedger full(ids(1, 200));
    full.record("q201", QStringLiteral("The tool call failed."));
    for (int i = 202; i <= 401; ++i)
        full.record(QStringLiteral("q%1").arg(i));
    EXPECT_EQ(full.failure("q201"), std::nullopt);
    EXPECT_TRUE(full.failures().isEmpty());
    EXPECT_TRUE(MCPQueueLedger(ids(1, 2), {{"q9", "gone"}}).failures().isEmpty());

    // Unreadable failures read as none; forgetting the registration forgets them too.
    defaults.set("nalto.mcp.remote.appliedQueueFailures", QStringLiteral("[not an object"));
    EXPECT_EQ(account.ledger().ids(), QStringList({"q1", "q2"}));
    EXPECT_TRUE(account.ledger().failures().isEmpty());
    account.setLedger(ledger);
    account.clear();
    EXPECT_FALSE(defaults.contains("nalto.mcp.remote.appliedQueueFailures"));
}

TEST_F(RemoteAccount, AnUnreadableTokenStillCountsAsRegistered)
{
    ASSERT_EQ(platform::SecretItems::add(relay.keychainService, "nalto.remote.deviceToken", "x",
                                         QByteArray("\xff\xfe", 2)),
              platform::KeychainStatus::success);
    const auto token = account.deviceToken();
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().kind, KeychainError::Kind::readFailed);
    EXPECT_TRUE(account.isRegistered());
}

TEST(RemoteAccountAddress, UsesPlainWebSocketsOnlyOnLoopback)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"http://127.0.0.1:8080/", "ws://127.0.0.1:8080/v1/device/ws"},
        {"http://localhost/x", "ws://localhost/x/v1/device/ws"},
        {"http://[::1]:9", "ws://[::1]:9/v1/device/ws"},
        {"http://relay.example.com:8080/", "wss://relay.example.com:8080/v1/device/ws"},
        {"http://127.0.0.1.evil.com/", "wss://127.0.0.1.evil.com/v1/device/ws"},
        {"https://relay.example.com:8443", "wss://relay.example.com:8443/v1/device/ws"},
        {"https://relay.example.com/base", "wss://relay.example.com/base/v1/device/ws"},
        {"https://relay.example.com/base/", "wss://relay.example.com/base/v1/device/ws"},
        {"HTTP://relay.example.com/", "wss://relay.example.com/v1/device/ws"},
        {"ws://127.0.0.1/", "wss://127.0.0.1/v1/device/ws"},
        {"ftp://relay.example.com/", "wss://relay.example.com/v1/device/ws"},
    };
    platform::UserDefaults defaults(testsupport::freshDir() + "/Nalto.conf");
    for (const auto& [base, expected] : cases) {
        const MCPRemoteAccount account(relaytest::relayIdentity(QUrl(base)), defaults);
        EXPECT_EQ(account.socketURL(), QUrl(expected)) << qPrintable(base);
    }
}

TEST(RemoteAccountDeathTest, AnUnreachableKeyringCountsAsRegisteredAndClearsNothing)
{
    // In a fresh child process that reaches no Secret Service at all.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
            const QString path = testsupport::freshDir() + "/Nalto.conf";
            testsupport::writeSettingsFile(path, "nalto.mcp.remote.enabled=true\n"
                                                 "nalto.mcp.remote.userId=U1\n"
                                                 "nalto.mcp.remote.deviceId=D1\n"
                                                 "nalto.mcp.remote.appliedQueueIds=q1, q2");
            platform::UserDefaults defaults(path);
            const MCPRemoteAccount account(relaytest::relayIdentity(), defaults);
            const auto token = account.deviceToken();
            const bool unavailable = !token.ok() && token.error().kind == KeychainError::Kind::readFailed;
            const bool registered = account.isRegistered();
            const bool kept = account.isEnabled() && account.userId() == QStringLiteral("U1")
                              && account.deviceId() == QStringLiteral("D1")
                              && (account.ledger().ids() == QStringList{"q1", "q2"});
            std::fprintf(stderr, "unavailable %d registered %d kept %d\n", unavailable, registered, kept);
            std::exit(unavailable && registered && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "unavailable 1 registered 1 kept 1");
}
