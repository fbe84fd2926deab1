#include "nalto/files/audio_key.h"

#include "base/log.h"
#include "platform/keychain/secret_items.h"

#include <openssl/rand.h>

#include <cstring>
#include <mutex>
#include <optional>

namespace {

std::mutex& cacheLock()
{
    static std::mutex m;
    return m;
}

std::optional<AudioKey::Key>& cache()
{
    static std::optional<AudioKey::Key> key;
    return key;
}

// Held across read, generate and add, so that two sealings in this process never make two keys.
std::mutex& creationLock()
{
    static std::mutex m;
    return m;
}

std::optional<AudioKey::Key> cached()
{
    std::lock_guard guard(cacheLock());
    return cache();
}

void remember(const AudioKey::Key& key)
{
    std::lock_guard guard(cacheLock());
    cache() = key;
}

} // namespace

const QString AudioKey::service = QStringLiteral("app.nalto.audio");
const QString AudioKey::account = QStringLiteral("recordings");
const QString AudioKey::label = QStringLiteral("Nalto recordings");

AudioKey::Result AudioKey::readFromKeychain()
{
    const platform::SecretLookup found = platform::SecretItems::copy(service, account);
    if (found.status == platform::KeychainStatus::itemNotFound)
        return brisko::fail(KeyError::missing());
    if (found.status != platform::KeychainStatus::success)
        return brisko::fail(KeyError::keychain(found.status));
    Key key;
    if (found.data.size() != qsizetype(key.bytes.size()))
        return brisko::fail(KeyError::keychain(platform::KeychainStatus::decode));
    std::memcpy(key.bytes.data(), found.data.constData(), key.bytes.size());
    return key;
}

brisko::Status<KeyError> AudioKey::addToKeychain(const Key& key)
{
    QByteArray data(reinterpret_cast<const char*>(key.bytes.data()), qsizetype(key.bytes.size()));
    const int32_t status = platform::SecretItems::add(service, account, label, data);
    data.fill('\0');
    if (status != platform::KeychainStatus::success)
        return brisko::fail(KeyError::keychain(status));
    return {};
}

AudioKey::Result AudioKey::current()
{
    if (const std::optional<Key> key = cached())
        return *key;
    Result read = readFromKeychain();
    if (read.ok())
        remember(*read);
    return read;
}

AudioKey::Result AudioKey::currentOrCreate()
{
    Result existing = current();
    if (existing.ok() || existing.error().kase != KeyError::Case::missing)
        return existing;

    std::lock_guard creating(creationLock());
    // Another thread may have made the key while this one waited.
    existing = current();
    if (existing.ok() || existing.error().kase != KeyError::Case::missing)
        return existing;

    Key key;
    if (RAND_priv_bytes(key.bytes.data(), int(key.bytes.size())) != 1)
        return brisko::fail(KeyError::keychain(platform::KeychainStatus::notAvailable));
    if (const brisko::Status<KeyError> added = addToKeychain(key); !added) {
        // Another process stored its key first: that key is the one its files are sealed with.
        if (added.error().status == platform::KeychainStatus::duplicateItem)
            return current();
        return brisko::fail(added.error());
    }
    remember(key);
    qCInfo(Log::storage(), "Created the recordings key");
    return key;
}

void AudioKey::forgetCachedKey()
{
    std::lock_guard guard(cacheLock());
    cache().reset();
}

KeySource KeySource::keyring()
{
    return {[] { return AudioKey::current(); }, [] { return AudioKey::currentOrCreate(); }};
}

KeySource::Provider KeySource::none()
{
    return [] { return AudioKey::Result(brisko::fail(KeyError::missing())); };
}

KeySource::Provider KeySource::orNone(Provider provider)
{
    return provider ? std::move(provider) : none();
}
