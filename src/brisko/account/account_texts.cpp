#include "brisko/account/account_texts.h"

namespace brisko {

std::pair<QString, QString> AccountTexts::moveTexts(const MovePrompt& prompt) const
{
    const QString& other = prompt.activeDevice.name;
    QString message = other + QStringLiteral(" will be signed out.");
    if (prompt.queued > 0)
        message += u' ' + QString::number(prompt.queued)
                   + (prompt.queued == 1 ? QStringLiteral(" request") : QStringLiteral(" requests"))
                   + QStringLiteral(" queued for your old computer will be discarded.");
    return {appName + QStringLiteral(" is active on ") + other + QStringLiteral(". Move it here?"), message};
}

std::optional<QString> AccountTexts::linkMessage(LinkResult result, AccountProvider provider) const
{
    const QString name = AccountProviders::displayName(provider);
    switch (result) {
    case LinkResult::linked: return QStringLiteral("You can now sign in with ") + name + QStringLiteral(" too.");
    case LinkResult::alreadyLinked:
        return QStringLiteral("That ") + name + QStringLiteral(" account is already part of this account.");
    case LinkResult::inUse:
        return QStringLiteral("That ") + name + QStringLiteral(" account belongs to another ") + appName
               + QStringLiteral(" account. Sign in with it there, or pick another.");
    case LinkResult::providerTaken:
        return QStringLiteral("This account already has a ") + name + QStringLiteral(" sign-in.");
    case LinkResult::cancelled: return std::nullopt;
    }
    return std::nullopt;
}

QString AccountTexts::message(const AccountFailure& failure) const
{
    using Kind = AccountFailure::Kind;
    switch (failure.kind) {
    case Kind::api: return apiMessage(failure.apiFailure);
    case Kind::callback:
        return failure.callback == SignInCallbackError::stateMismatch
                   ? QStringLiteral("That sign-in didn't come from this computer. Try again.")
                   : QStringLiteral("Sign-in didn't finish. Try again.");
    case Kind::browser: return failure.browserMessage;
    case Kind::noHardwareID: return appName + QStringLiteral(" couldn't identify this computer.");
    case Kind::noRandomBytes:
        return QStringLiteral("Sign-in couldn't start safely: this computer gave no secure random numbers. Try again.");
    case Kind::keychain: return appName + QStringLiteral(" couldn't save the sign-in in the keyring.");
    case Kind::notReady: return QStringLiteral("Sign-in is already in progress.");
    case Kind::cancelled: return QStringLiteral("Cancelled.");
    case Kind::wrongAccount:
        return QStringLiteral("That's not the account signed in to ") + appName
               + QStringLiteral(" here. Sign in with the same account.");
    }
    return {};
}

QString AccountTexts::apiMessage(const AccountAPI::Failure& failure) const
{
    using Kind = AccountAPI::Failure::Kind;
    switch (failure.kind) {
    case Kind::rejected:
        // A server that failed refused nothing: the user can only try again later.
        if (!failure.code && failure.status >= 500)
            return QStringLiteral("The account service had a problem (HTTP ") + QString::number(failure.status)
                   + QStringLiteral("). Try again in a few minutes.");
        // A code that is present but empty still stands there: the sentence then ends in "().".
        return QStringLiteral("The sign-in was refused (")
               + (failure.code ? *failure.code : QStringLiteral("HTTP ") + QString::number(failure.status))
               + QStringLiteral(").");
    case Kind::network: return failure.message;
    case Kind::unauthorized: return QStringLiteral("This computer is signed out. Sign in again.");
    case Kind::invalidCode: return QStringLiteral("That sign-in expired. Try again.");
    case Kind::moveLimit:
        return appName
               + QStringLiteral(" has moved between computers too often this month. Try again later or contact support.");
    case Kind::rateLimited: return QStringLiteral("Too many attempts. Try again in a minute.");
    case Kind::invalidResponse: return QStringLiteral("The server sent an unexpected response.");
    }
    return {};
}

} // namespace brisko
