#pragma once
// This computer's registration with the relay service: the device token (in the keyring), the relay's
// user and device identifiers, the user's switch for the relay connector, the name the relay shows for
// this computer, and the ledger of queued calls already applied (in the user defaults). Every write
// goes straight to the defaults or the keyring; reads of the token are answered from the process's
// memory of the keyring item until the keyring announces a change, so any number of stores over one
// relay identity always agree and asking for the sign-in state costs the main thread no keyring call.
// Used on the main thread.

#include "base/result.h"
#include "brisko/core/keychain.h"
#include "brisko/relay/mcp_remote_api.h"
#include "brisko/relay/relay_identity.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace platform {
class UserDefaults;
}

namespace brisko {

// Where the device token lives. Reading has three answers: the token, none (there is definitely no
// item), or the keyring's error (locked, unreachable, unreadable), which may well hide a token.
struct MCPDeviceTokenStore {
    std::function<Result<std::optional<QString>, KeychainError>()> read;
    // Replaces any earlier token; a failure leaves the earlier one in place.
    std::function<Status<KeychainError>(const QString& token)> save;
    // Removes the token; a failure is ignored.
    std::function<void()> remove;

    // One keyring item: service `keychainService`, account "<keychainAccountPrefix>.deviceToken",
    // read through the process's memory of it (`Keychain::readHeld`).
    static MCPDeviceTokenStore keychain(const RelayIdentity& relay);
};

// The queued calls this computer has already applied: their ids, oldest first, the newest 200 kept,
// each with the error it was answered with when it failed, so that a redelivery is answered as the
// call was and a failure never turns into a success.
struct MCPQueueLedger {
    static constexpr qsizetype limit = 200;

    MCPQueueLedger() = default;
    // The newest `limit` of `ids`, with the failures of those ids among `failures`.
    explicit MCPQueueLedger(QStringList ids, const QHash<QString, QString>& failures = {});

    const QStringList& ids() const { return m_ids; }
    // The error of every held id whose call failed; an id without one was applied successfully.
    const QHash<QString, QString>& failures() const { return m_failures; }
    bool contains(const QString& id) const { return m_ids.contains(id); }
    // The error a held id was answered with; none for a success or an id not held.
    std::optional<QString> failure(const QString& id) const;
    // Appends an id not held yet with its error when it failed (one held already keeps its place and
    // its outcome), dropping the oldest past the limit.
    void record(const QString& id, const std::optional<QString>& failure = std::nullopt);

    bool operator==(const MCPQueueLedger&) const = default;

private:
    void keepNewest();

    QStringList m_ids;
    QHash<QString, QString> m_failures;
};

class MCPRemoteAccount {
public:
    // The most characters of device name given out.
    static constexpr qsizetype deviceNameLimit = 100;
    // The computer's name as the system reports it; empty when it gives none.
    using ComputerName = std::function<QString()>;

    // `defaults` must outlive the store. Without `tokens` the token is the relay identity's keyring
    // item; without `computerName` the system's name is asked for (`platform::computerName`).
    MCPRemoteAccount(RelayIdentity relay, platform::UserDefaults& defaults,
                     std::optional<MCPDeviceTokenStore> tokens = std::nullopt, ComputerName computerName = {});

    const RelayIdentity& relay() const { return m_relay; }
    // The settings the registration is kept in; the account code keeps its profile there too.
    platform::UserDefaults& defaults() const { return *m_defaults; }

    // The user's switch for the relay connector; absent reads false.
    bool isEnabled() const;
    void setEnabled(bool enabled);

    std::optional<QString> userId() const;
    void setUserId(const std::optional<QString>& id);
    std::optional<QString> deviceId() const;
    void setDeviceId(const std::optional<QString>& id);

    // The stored name, trimmed, or the default name when none or a blank one is stored; at most
    // `deviceNameLimit` characters of it.
    QString deviceName() const;
    // Stores the trimmed name whole; a blank one removes it, so the default name applies again.
    void setDeviceName(const QString& name);
    // The name shown while the user has set none: the computer's name, or "Computer".
    static QString defaultDeviceName(const ComputerName& computerName = {});
    // The default name of this store's computer.
    QString defaultName() const { return defaultDeviceName(m_computerName); }

    MCPQueueLedger ledger() const;
    void setLedger(const MCPQueueLedger& ledger);

    // The device token, none when there is definitely none, or the keyring's error.
    Result<std::optional<QString>, KeychainError> deviceToken() const;
    // Whether this computer counts as registered: a token is stored, or the keyring cannot be read and
    // may hold one. Only a keyring that definitely holds no token makes this false.
    bool isRegistered() const;

    // The relay's WebSocket address: "v1/device/ws" below the base address, "ws" for a plain http
    // base on a loopback host and "wss" for every other.
    QUrl socketURL() const { return m_relay.webSocketURL(); }

    // Stores a new registration after a sign-in: the token first (its failure is returned and nothing
    // else is written), then an empty ledger when the device identifier changes, then both
    // identifiers. The switch and the device name stay.
    Status<KeychainError> save(const MCPRemoteAPI::Registration& registration);
    // Forgets the registration: the token, the switch (false), the identifiers and the ledger. The
    // device name stays.
    void clear();

private:
    QString key(const char* name) const;

    RelayIdentity m_relay;
    platform::UserDefaults* m_defaults;
    MCPDeviceTokenStore m_tokens;
    ComputerName m_computerName;
};

} // namespace brisko
