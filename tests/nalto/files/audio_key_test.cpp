#include "nalto/files/audio_key.h"

#include "log_capture.h"
#include "platform/keychain/secret_items.h"
#include "services.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace KeychainStatus = platform::KeychainStatus;
using platform::SecretItems;

namespace {

class RecordingsKey : public testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        SecretItems::remove(AudioKey::service, AudioKey::account);
        AudioKey::forgetCachedKey();
    }
    void TearDown() override { AudioKey::forgetCachedKey(); }

    static QString itemSearch()
    {
        QString out;
        testsupport::runCommand("secret-tool", {"search", "--all", "service", "app.nalto.audio", "account", "recordings"},
                                &out);
        return out;
    }
};

} // namespace

TEST_F(RecordingsKey, IsCreatedOnceBySealingAndNeverByOpening)
{
    LogCapture log;
    const auto before = AudioKey::current();
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error(), KeyError::missing());
    EXPECT_EQ(before.error().description(), "The key that opens this recording's audio is no longer on this computer.");
    EXPECT_EQ(SecretItems::copy(AudioKey::service, AudioKey::account).status, KeychainStatus::itemNotFound)
        << "opening creates nothing";

    const auto created = AudioKey::currentOrCreate();
    ASSERT_TRUE(created.ok()) << qPrintable(created.error().description());
    EXPECT_NE(created->bytes, AudioKey::Key{}.bytes);
    const auto again = AudioKey::currentOrCreate();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *created);
    EXPECT_EQ(log.count("Created the recordings key"), 1);

    // The item as stored: 32 raw bytes under the app's label, visible to the desktop's own tools.
    const auto stored = SecretItems::copy(AudioKey::service, AudioKey::account);
    ASSERT_EQ(stored.status, KeychainStatus::success);
    EXPECT_EQ(stored.data, QByteArray(reinterpret_cast<const char*>(created->bytes.data()), 32));
    EXPECT_TRUE(itemSearch().contains("label = Nalto recordings")) << qPrintable(itemSearch());

    // A new process reads the same key back.
    AudioKey::forgetCachedKey();
    const auto reread = AudioKey::current();
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(*reread, *created);

    // While the process runs, a key removed from the keyring stays usable from memory.
    SecretItems::remove(AudioKey::service, AudioKey::account);
    EXPECT_EQ(*AudioKey::current(), *created);
}

TEST_F(RecordingsKey, ConcurrentFirstSealingsAgreeOnOneKey)
{
    LogCapture log;
    std::vector<AudioKey::Result> results(8, AudioKey::Result(brisko::fail(KeyError::missing())));
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result] { result = AudioKey::currentOrCreate(); });
    for (auto& thread : threads)
        thread.join();
    std::set<std::array<unsigned char, 32>> keys;
    for (const auto& result : results) {
        ASSERT_TRUE(result.ok()) << qPrintable(result.error().description());
        keys.insert(result->bytes);
    }
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(log.count("Created the recordings key"), 1);

    // A key another process stored first is the one used; the add is refused, never overwrites.
    AudioKey::forgetCachedKey();
    AudioKey::Key other;
    other.bytes.fill(0x5a);
    const auto duplicate = AudioKey::addToKeychain(other);
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.error(), KeyError::keychain(KeychainStatus::duplicateItem));
    EXPECT_EQ(AudioKey::currentOrCreate()->bytes, *keys.begin());
}

TEST_F(RecordingsKey, ADamagedItemBlocksBothReadingAndSealingAndIsLeftAlone)
{
    const QByteArray planted(16, '\x07');
    ASSERT_EQ(SecretItems::add(AudioKey::service, AudioKey::account, AudioKey::label, planted), KeychainStatus::success);
    for (const auto& result : {AudioKey::current(), AudioKey::currentOrCreate()}) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), KeyError::keychain(-26275));
        EXPECT_EQ(result.error().description(), "The keyring couldn't be read (-26275).");
    }
    EXPECT_EQ(SecretItems::copy(AudioKey::service, AudioKey::account).data, planted);
}

TEST(RecordingsKeyErrors, DescribeTheKeychainStatus)
{
    EXPECT_EQ(KeyError::keychain(-25308).description(), "The keyring couldn't be read (-25308).");
    EXPECT_EQ(FilesError(KeyError::keychain(-25291)).description(), "The keyring couldn't be read (-25291).");
}
