#pragma once
// What the account session's operations give and how they fail: the move prompt, the results of a
// sign-in and of linking a second provider, the checks a sign-in's callback address can fail, and the
// one failure type of every account operation. The sentences for all of them are AccountTexts'.

#include "brisko/account/account_api.h"

#include <QString>

#include <variant>

namespace brisko {

// Why the address that ended a browser sign-in is not this sign-in's answer.
enum class SignInCallbackError {
    malformed,     // wrong scheme or host, no query, neither an error nor a code
    stateMismatch, // the state is missing or not this sign-in's
};

// The account is active on another computer; moving it here drops `queued` requests waiting for it.
struct MovePrompt {
    AccountAPI::ActiveDevice activeDevice;
    int queued = 0;
    bool operator==(const MovePrompt&) const = default;
};

// The result of a sign-in: registered (with the number of the other computer's requests the move
// dropped), a move to confirm (nothing stored yet), or cancelled in the browser (nothing changed).
struct SignedIn {
    int discarded = 0;
    bool operator==(const SignedIn&) const = default;
};
struct SignInCancelled {
    bool operator==(const SignInCancelled&) const = default;
};
using SignInResult = std::variant<SignedIn, MovePrompt, SignInCancelled>;

// The result of linking a second sign-in provider.
enum class LinkResult { linked, alreadyLinked, inUse, providerTaken, cancelled };

struct AccountFailure {
    enum class Kind {
        api,          // a service request failed
        callback,     // the address that ended the browser sign-in failed its checks
        browser,      // the browser step failed for another reason than the user's cancel
        noHardwareID, // this computer's hardware hash could not be made
        noRandomBytes, // the system gave no secure random bytes for the sign-in's secrets
        keychain,     // the new registration could not be stored
        notReady,     // another account operation is under way, or nothing is pending
        cancelled,
        wrongAccount,
    };
    Kind kind = Kind::notReady;
    AccountAPI::Failure apiFailure;                          // api
    SignInCallbackError callback = SignInCallbackError::malformed; // callback
    QString browserMessage;                                   // browser: a whole sentence

    static AccountFailure api(AccountAPI::Failure failure) { return {Kind::api, std::move(failure), {}, {}}; }
    static AccountFailure of(SignInCallbackError error) { return {Kind::callback, {}, error, {}}; }
    static AccountFailure browser(QString message) { return {Kind::browser, {}, {}, std::move(message)}; }
    static AccountFailure of(Kind kind) { return {kind, {}, {}, {}}; }
    bool operator==(const AccountFailure&) const = default;
};

} // namespace brisko
