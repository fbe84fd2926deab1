// GLib names a struct member "signals", which Qt defines as a macro: GLib goes first.
#include <libsecret/secret.h>

#include "platform/keychain/secret_item_cache.h"
#include "platform/keychain/secret_items.h"

#include <mutex>

namespace platform {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = {
        "app.nalto.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// A keyring add is a look-up followed by a store; the lock makes the pair atomic within the process,
// so that of two simultaneous adds only the first succeeds.
std::mutex& writeLock()
{
    static std::mutex m;
    return m;
}

int32_t statusFor(GError* error)
{
    if (!error)
        return KeychainStatus::success;
    int32_t status = KeychainStatus::notAvailable;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        status = KeychainStatus::interactionNotAllowed;
    g_error_free(error);
    return status;
}

// A look-up answers "nothing" both when there is no item and when the item sits in a locked
// collection it could not unlock (no prompt can be shown). Those differ: an item that exists must
// never be taken for a missing one. A search that does not unlock still sees locked items.
int32_t lockedOrMissing(const QByteArray& service, const QByteArray& account)
{
    GError* error = nullptr;
    GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               service.constData(), "account", account.constData(), nullptr);
    if (error)
        return statusFor(error);
    const bool exists = found != nullptr;
    g_list_free_full(found, g_object_unref);
    return exists ? KeychainStatus::interactionNotAllowed : KeychainStatus::itemNotFound;
}

// Stores the item; the Secret Service replaces the secret of an item whose attributes match, in one call.
int32_t storeItem(const QString& service, const QString& account, const QString& label, const QByteArray& data)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8(), l = label.toUtf8();
    SecretValue* value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    GError* error = nullptr;
    secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, l.constData(), value, nullptr,
                                      &error, "service", s.constData(), "account", a.constData(), nullptr);
    secret_value_unref(value);
    const int32_t status = statusFor(error);
    SecretItemCache::instance().wrote(service, account, status == KeychainStatus::success
                                                            ? std::optional(SecretLookup{status, data})
                                                            : std::nullopt);
    return status;
}

} // namespace

int32_t SecretItems::add(const QString& service, const QString& account, const QString& label,
                         const QByteArray& data)
{
    std::lock_guard guard(writeLock());
    const SecretLookup existing = copy(service, account);
    if (existing.status == KeychainStatus::success)
        return KeychainStatus::duplicateItem;
    if (existing.status != KeychainStatus::itemNotFound && existing.status != KeychainStatus::decode)
        return existing.status;
    return storeItem(service, account, label, data);
}

int32_t SecretItems::store(const QString& service, const QString& account, const QString& label,
                           const QByteArray& data)
{
    std::lock_guard guard(writeLock());
    return storeItem(service, account, label, data);
}

SecretLookup SecretItems::cachedCopy(const QString& service, const QString& account)
{
    SecretItemCache& cache = SecretItemCache::instance();
    uint64_t generation = 0;
    if (std::optional<SecretLookup> held = cache.held(service, account, &generation))
        return *held;
    SecretLookup answer = copy(service, account);
    cache.keep(service, account, answer, generation);
    return answer;
}

SecretLookup SecretItems::copy(const QString& service, const QString& account)
{
    SecretLookup result = lookUp(service, account);
    // The item may have been stored between the look-up and the search that found it.
    if (result.status == KeychainStatus::interactionNotAllowed)
        result = lookUp(service, account);
    return result;
}

SecretLookup SecretItems::lookUp(const QString& service, const QString& account)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.constData(),
                                                            "account", a.constData(), nullptr);
    SecretLookup result;
    if (error) {
        result.status = statusFor(error);
        return result;
    }
    if (!value) {
        result.status = lockedOrMissing(s, a);
        return result;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    if (bytes) {
        result.status = KeychainStatus::success;
        result.data = QByteArray(bytes, static_cast<qsizetype>(length));
    } else {
        result.status = KeychainStatus::decode;
    }
    secret_value_unref(value);
    return result;
}

int32_t SecretItems::remove(const QString& service, const QString& account)
{
    std::lock_guard guard(writeLock());
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(),
                                                        "account", a.constData(), nullptr);
    if (error) {
        SecretItemCache::instance().wrote(service, account, std::nullopt);
        return statusFor(error);
    }
    SecretItemCache::instance().wrote(service, account, SecretLookup{KeychainStatus::itemNotFound, {}});
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

} // namespace platform
