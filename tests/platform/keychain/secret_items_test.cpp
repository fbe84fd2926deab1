#include "platform/keychain/secret_items.h"
#include "services.h"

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
