#pragma once
// Short secrets and small records as generic-password items of the user's keyring, all under one
// service and addressed by account. Values are text (UTF-8); a caller that keeps bytes stores a text
// form of them.

#include "base/result.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace brisko {

struct KeychainError {
    enum class Kind {
        saveFailed,
        // The keyring is locked, unreachable, or answered with an error: the item may well exist,
        // so callers must never treat this as "no item".
        readFailed,
    };
    Kind kind = Kind::saveFailed;
    int32_t status = 0; // the keychain status code

    QString description() const;
    bool operator==(const KeychainError&) const = default;
};

class Keychain {
public:
    explicit Keychain(QString service) : service(std::move(service)) {}

    QString service;

    // Stores the value under the account, replacing any earlier item in place: the earlier value is
    // gone only once the new one is stored.
    Status<KeychainError> save(const QString& value, const QString& account) const;
    // The stored text; none only when there is definitely no such item. A keyring that cannot be
    // read, and data that is not UTF-8, are errors.
    Result<std::optional<QString>, KeychainError> read(const QString& account) const;
    // As read, answered from memory while the keyring has announced no change since this process last
    // read or wrote the item: for answers needed often on the main thread.
    Result<std::optional<QString>, KeychainError> readHeld(const QString& account) const;
    // Removes the item; a missing item or a failure is ignored.
    void remove(const QString& account) const;
};

} // namespace brisko
