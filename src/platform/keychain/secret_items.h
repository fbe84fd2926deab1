#pragma once
// Generic-password items in the user's keyring, over the Secret Service (libsecret).
// Items are addressed by (service, account); results carry the keychain status codes that callers
// report to the user, so a Linux keyring failure reads like any other keychain failure.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform {

namespace KeychainStatus {
constexpr int32_t success = 0;
constexpr int32_t notAvailable = -25291;       // no keyring service reachable
constexpr int32_t duplicateItem = -25299;      // an item for (service, account) exists already
constexpr int32_t itemNotFound = -25300;
constexpr int32_t interactionNotAllowed = -25308; // the keyring is locked and may not prompt
constexpr int32_t decode = -26275;             // stored data cannot be decoded
} // namespace KeychainStatus

struct SecretLookup {
    int32_t status = KeychainStatus::itemNotFound;
    QByteArray data; // valid only when status == success
};

class SecretItems {
public:
    // Adds a new item; fails with duplicateItem when one exists for (service, account).
    static int32_t add(const QString& service, const QString& account, const QString& label,
                       const QByteArray& data);
    // Stores the data under (service, account): an existing item is updated in place, so the old
    // secret stays until the new one is written and there is never a moment with neither.
    static int32_t store(const QString& service, const QString& account, const QString& label,
                         const QByteArray& data);
    // An item in a locked collection that cannot be unlocked without a prompt is
    // interactionNotAllowed, never itemNotFound.
    static SecretLookup copy(const QString& service, const QString& account);
    // As copy, answered from memory when this process already read or wrote the item and the keyring
    // has announced no change since: for answers needed often on the main thread. Errors are never
    // held; another program's change is seen once the keyring announces it.
    static SecretLookup cachedCopy(const QString& service, const QString& account);
    // Removes the item; itemNotFound when there was none.
    static int32_t remove(const QString& service, const QString& account);

private:
    static SecretLookup lookUp(const QString& service, const QString& account);
};

} // namespace platform
