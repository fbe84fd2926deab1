#pragma once
// What this process last read or wrote of keyring items, for answers needed often on the main thread.
// Everything held is dropped when the keyring announces a change to any item or collection (the Secret
// Service's signals on the session bus), so another program's change is seen once announced. Nothing
// is held while no such announcement can be heard (no application object, no session bus). Thread-safe;
// the first use on the application's thread starts the watch.

#include "platform/keychain/secret_items.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

namespace platform {

class SecretItemCache {
public:
    static SecretItemCache& instance();

    // The held answer for the item, or none; `generation` receives the state a fresh answer is
    // kept against (see keep).
    std::optional<SecretLookup> held(const QString& service, const QString& account, uint64_t* generation);
    // Keeps a definite answer (the data, or no item) read while the cache was at `generation`; an
    // answer read across a change is dropped.
    void keep(const QString& service, const QString& account, const SecretLookup& answer, uint64_t generation);
    // After this process wrote the item: what it now holds, or none when the write's outcome is unknown.
    void wrote(const QString& service, const QString& account, const std::optional<SecretLookup>& now);
    // The keyring announced a change.
    void dropAll();
    // Called by the watch when it goes with the application object.
    void stopWatching();

private:
    bool watching();
    static QString key(const QString& service, const QString& account);

    std::mutex m_lock;
    QHash<QString, SecretLookup> m_items;
    uint64_t m_generation = 0;
    bool m_watching = false;
};

} // namespace platform
