#include "platform/keychain/secret_items.h"
#include "services.h"

#include <QTest>

using namespace platform;

TEST(SecretItems, StoresAndReadsBackASecretInARealKeyring)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    const QByteArray secret("\x00\x01\xfe\xff binary", 11);
    ASSERT_EQ(SecretItems::add("app.nalto.test", "alice", "Nalto test", secret), KeychainStatus::success);
    const SecretLookup found = SecretItems::copy("app.nalto.test", "alice");
    ASSERT_EQ(found.status, KeychainStatus::success);
    EXPECT_EQ(found.data, secret);

    // The same item is also visible to the desktop's own tools, under the same attributes.
    QString out;
    ASSERT_EQ(testsupport::runCommand("secret-tool", QStringList{"search", "service", "app.nalto.test", "account", "alice"}, &out), 0);
    EXPECT_TRUE(out.contains("label = Nalto test")) << qPrintable(out);
}

TEST(SecretItems, RefusesASecondAddAndReportsAMissingItem)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    EXPECT_EQ(SecretItems::copy("app.nalto.test", "nobody").status, KeychainStatus::itemNotFound);
    ASSERT_EQ(SecretItems::add("app.nalto.test", "bob", "x", "first"), KeychainStatus::success);
    EXPECT_EQ(SecretItems::add("app.nalto.test", "bob", "x", "second"), KeychainStatus::duplicateItem);
    EXPECT_EQ(SecretItems::copy("app.nalto.test", "bob").data, QByteArray("first"));
    EXPECT_EQ(SecretItems::remove("app.nalto.test", "bob"), KeychainStatus::success);
    EXPECT_EQ(SecretItems::remove("app.nalto.test", "bob"), KeychainStatus::itemNotFound);
    EXPECT_EQ(SecretItems::copy("app.nalto.test", "bob").status, KeychainStatus::itemNotFound);
}

// Answers held in memory follow this process's own writes at once, and another program's change once
// the keyring has announced it: until the announcement is heard the held answer stands, which is what
// spares the main thread a keyring call per question.
TEST(SecretItems, HeldAnswersFollowOwnWritesAtOnceAndOtherProgramsOnceAnnounced)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    const QString service = QStringLiteral("app.nalto.test.held");
    const QString account = QStringLiteral("carol");
    EXPECT_EQ(SecretItems::cachedCopy(service, account).status, KeychainStatus::itemNotFound);
    ASSERT_EQ(SecretItems::store(service, account, "x", "first"), KeychainStatus::success);
    EXPECT_EQ(SecretItems::cachedCopy(service, account).data, QByteArray("first"));

    // Another program removes the item: held until the announcement is handled on this thread.
    ASSERT_EQ(testsupport::runCommand("secret-tool", {"clear", "service", service, "account", account}), 0);
    EXPECT_EQ(SecretItems::copy(service, account).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(SecretItems::cachedCopy(service, account).data, QByteArray("first"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return SecretItems::cachedCopy(service, account).status == KeychainStatus::itemNotFound; }, 10000));

    // This process's own writes and removals are seen without waiting for anything.
    ASSERT_EQ(SecretItems::store(service, account, "x", "second"), KeychainStatus::success);
    EXPECT_EQ(SecretItems::cachedCopy(service, account).data, QByteArray("second"));
    ASSERT_EQ(SecretItems::remove(service, account), KeychainStatus::success);
    EXPECT_EQ(SecretItems::cachedCopy(service, account).status, KeychainStatus::itemNotFound);

    // Another program adds an item the process had found missing.
    ASSERT_EQ(testsupport::runCommand("sh", {"-c", QStringLiteral("printf third | secret-tool store --label=x service %1 account %2")
                                                        .arg(service, account)}),
              0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return SecretItems::cachedCopy(service, account).data == QByteArray("third"); }, 10000));
}
