#pragma once
// This computer's side of a browser sign-in (RFC 7636, S256): the PKCE verifier and the anti-forgery
// state, the sign-in page's address, and the reading of the address on the app's own scheme that
// ends the sign-in. The verifier and the state are secrets of one sign-in: never stored, logged or
// shown.

#include "base/result.h"
#include "brisko/account/account_identity.h"
#include "brisko/account/account_results.h"
#include "platform/posix/system_random.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

namespace brisko {

// Fills the buffer with cryptographically secure random bytes; false when it could not fill all of it.
using RandomSource = std::function<bool(std::span<std::byte>)>;

struct SignInRequest {
    AccountProvider provider = AccountProvider::apple;
    QString verifier;
    QString state;
    bool operator==(const SignInRequest&) const = default;

    // What the page reported: a code, an error, or the error "wrong_account".
    struct Outcome {
        enum class Kind { code, cancelled, wrongAccount };
        Kind kind = Kind::cancelled;
        QString code; // code: never empty
        bool operator==(const Outcome&) const = default;
    };
    using CallbackError = SignInCallbackError;

    // Unpadded base64url text of `byteCount` random bytes (32 give 43 characters, 16 give 22); none
    // when the source could not fill them all, so that no token is ever made of unfilled bytes.
    static std::optional<QString> randomToken(qsizetype byteCount, const RandomSource& random = platform::posix::systemRandom);
    // A request with a fresh verifier (32 bytes) and state (16 bytes); none when the source failed.
    static std::optional<SignInRequest> make(AccountProvider provider, const RandomSource& random = platform::posix::systemRandom);

    // The S256 challenge: SHA-256 of the verifier's text, as unpadded base64url.
    QString challenge() const;
    static QString challenge(const QString& verifier);
    // "<base>/signin/<provider>?code_challenge=…&code_challenge_method=S256&state=…"; any query of
    // the base is replaced.
    QUrl url(const QUrl& base) const;
    // Checks the address that ended the sign-in, as the browser handed it over, against the expected
    // scheme (any letter case), host (exact, as written) and this request's state, before anything the
    // page reported; an error beats a code.
    Result<Outcome, CallbackError> outcome(const QString& callback, const QString& scheme, const QString& host) const;

    // Equal texts, in a time that depends only on their lengths.
    static bool constantTimeEquals(const QString& a, const QString& b);
};

// Unpadded base64url (RFC 4648, section 5).
QString base64URL(const QByteArray& bytes);

} // namespace brisko
