#pragma once
// What the app tells the account code: where the account service and its sign-in pages are, how a
// browser sign-in comes back to the app, the salt of this computer's hardware hash and the app's name;
// and the sign-in providers with their names on the wire and for people. The account code holds no
// such value of its own, so the same code serves any app that supplies one.

#include "brisko/relay/relay_identity.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

namespace brisko {

struct AccountIdentity {
    RelayIdentity relay; // the relay's settings; its base address is the account service's too
    QUrl accountURL;     // the account web site: the sign-in pages are below it
    QString urlScheme;   // the app's own URL scheme, on which a browser sign-in ends
    QString hardwareSalt; // the secret salt of the hardware hash: never shown, logged or sent
    QString appName;     // the app's name in the account sentences
};

enum class AccountProvider { apple, google };

namespace AccountProviders {

// In the order every list the user sees follows.
inline constexpr std::array<AccountProvider, 2> allCases{AccountProvider::apple, AccountProvider::google};

// "apple", "google": the provider's name on the wire, in page paths and in JSON.
QString rawValue(AccountProvider provider);
// The provider whose raw value is exactly `text` (case counts, nothing trimmed).
std::optional<AccountProvider> fromRaw(const QString& text);
// "Apple", "Google".
QString displayName(AccountProvider provider);

// A provider is its raw value as a JSON string; anything else reads as none.
QJsonValue toJson(AccountProvider provider);
std::optional<AccountProvider> fromJson(const QJsonValue& value);

} // namespace AccountProviders

// Hashes as its raw value does.
size_t qHash(AccountProvider provider, size_t seed = 0);

} // namespace brisko
