#include "brisko/core/keychain.h"
#include "platform/keychain/secret_items.h"
#include "services.h"

#include <gtest/gtest.h>

using namespace brisko;

namespace {
int itemCount(const QString& service, const QString& account)
{
    QString out;
    testsupport::runCommand("secret-tool", {"search", "--all", "service", service, "account", account}, &out);
    return static_cast<int>(out.count(QStringLiteral("secret = ")));
}
} // namespace

TEST(Keychain, SavingTwiceLeavesOneItemWithTheSecondValue)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    const Keychain keychain(QStringLiteral("app.nalto.test.keychain"));
    ASSERT_TRUE(keychain.save(QStringLiteral("first"), QStringLiteral("token")));
    ASSERT_TRUE(keychain.save(QStringLiteral("zweite Stimme \u2713"), QStringLiteral("token")));
    const auto read = keychain.read(QStringLiteral("token"));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), std::optional<QString>(QStringLiteral("zweite Stimme \u2713")));
    EXPECT_EQ(itemCount(keychain.service, QStringLiteral("token")), 1);
}

TEST(Keychain, TellsAMissingItemFromAnUnreadableOne)
{
    NALTO_NEED_SERVICE(testsupport::keyring());
    const Keychain keychain(QStringLiteral("app.nalto.test.keychain"));
    const auto missing = keychain.read(QStringLiteral("never-saved"));
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value().has_value());

    // Bytes that are not UTF-8 are not "no item": a caller must not overwrite them as if empty.
    ASSERT_EQ(platform::SecretItems::add(keychain.service, QStringLiteral("binary"), QStringLiteral("x"),
                                         QByteArray("\xff\xfe\x00", 3)),
              platform::KeychainStatus::success);
    const auto binary = keychain.read(QStringLiteral("binary"));
    ASSERT_FALSE(binary.ok());
    EXPECT_EQ(binary.error().kind, KeychainError::Kind::readFailed);

    keychain.remove(QStringLiteral("never-saved")); // nothing to remove: no effect, no failure
    keychain.remove(QStringLiteral("binary"));
    EXPECT_FALSE(keychain.read(QStringLiteral("binary")).value().has_value());
}

TEST(KeychainDeathTest, AnUnreachableKeyringIsAnErrorForReadsAndSaves)
{
    // In a fresh child process that reaches no Secret Service at all.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
            const Keychain keychain(QStringLiteral("app.nalto.test.keychain"));
            const auto read = keychain.read(QStringLiteral("token"));
            const auto saved = keychain.save(QStringLiteral("v"), QStringLiteral("token"));
            const bool readIsError = !read.ok() && read.error().kind == KeychainError::Kind::readFailed;
            const bool saveIsError =
                !saved.ok() && saved.error().description()
                                   == QStringLiteral("Keyring save failed with status: %1").arg(saved.error().status)
                && saved.error().status != 0;
            std::fprintf(stderr, "%s\n", qPrintable(saved.ok() ? QString() : saved.error().description()));
            std::exit(readIsError && saveIsError ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Keyring save failed with status: -25291");
}
