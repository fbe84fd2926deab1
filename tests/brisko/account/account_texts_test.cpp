#include "brisko/account/account_texts.h"

#include <gtest/gtest.h>

using namespace brisko;
using APIFailure = AccountAPI::Failure;
using Kind = AccountFailure::Kind;

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const AccountTexts texts{"Nalto"};

MovePrompt prompt(const QString& name, int queued)
{
    return {{name, QDateTime::currentDateTimeUtc()}, queued};
}

} // namespace

TEST(AccountTexts, MovePrompt)
{
    struct Case {
        MovePrompt prompt;
        QString title;
        QString message;
    };
    const QList<Case> cases{
        {prompt("Studio", 0), "Nalto is active on Studio. Move it here?", "Studio will be signed out."},
        {prompt("Studio", -2), "Nalto is active on Studio. Move it here?", "Studio will be signed out."},
        {prompt("Studio", 1), "Nalto is active on Studio. Move it here?",
         "Studio will be signed out. 1 request queued for your old computer will be discarded."},
        {prompt("Studio", 2), "Nalto is active on Studio. Move it here?",
         "Studio will be signed out. 2 requests queued for your old computer will be discarded."},
        {prompt("Studio", 12345), "Nalto is active on Studio. Move it here?",
         "Studio will be signed out. 12345 requests queued for your old computer will be discarded."},
        // The name as the service sent it: no quotes added, nothing trimmed.
        {prompt(" Anna's \"Mac\" ", 0), "Nalto is active on  Anna's \"Mac\" . Move it here?",
         " Anna's \"Mac\"  will be signed out."},
    };
    for (const Case& c : cases) {
        const auto [title, message] = texts.moveTexts(c.prompt);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(message, c.message);
    }
}

TEST(AccountTexts, LinkMessage)
{
    struct Case {
        LinkResult result;
        AccountProvider provider;
        std::optional<QString> text;
    };
    const QList<Case> cases{
        {LinkResult::linked, AccountProvider::google, "You can now sign in with Google too."},
        {LinkResult::alreadyLinked, AccountProvider::apple, "That Apple account is already part of this account."},
        {LinkResult::inUse, AccountProvider::google,
         "That Google account belongs to another Nalto account. Sign in with it there, or pick another."},
        {LinkResult::providerTaken, AccountProvider::apple, "This account already has a Apple sign-in."},
        {LinkResult::cancelled, AccountProvider::google, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts.linkMessage(c.result, c.provider), c.text) << static_cast<int>(c.result);
}

TEST(AccountTexts, FailureMessages)
{
    struct Case {
        AccountFailure failure;
        QString text;
    };
    const QList<Case> cases{
        {AccountFailure::api(APIFailure::of(APIFailure::Kind::invalidCode)), "That sign-in expired. Try again."},
        {AccountFailure::of(SignInCallbackError::malformed), "Sign-in didn't finish. Try again."},
        {AccountFailure::of(SignInCallbackError::stateMismatch), "That sign-in didn't come from this computer. Try again."},
        {AccountFailure::browser("Le navigateur n'a pas pu démarrer."), "Le navigateur n'a pas pu démarrer."},
        {AccountFailure::of(Kind::noHardwareID), "Nalto couldn't identify this computer."},
        {AccountFailure::of(Kind::noRandomBytes),
         "Sign-in couldn't start safely: this computer gave no secure random numbers. Try again."},
        {AccountFailure::of(Kind::keychain), "Nalto couldn't save the sign-in in the keyring."},
        {AccountFailure::of(Kind::notReady), "Sign-in is already in progress."},
        {AccountFailure::of(Kind::cancelled), "Cancelled."},
        {AccountFailure::of(Kind::wrongAccount),
         "That's not the account signed in to Nalto here. Sign in with the same account."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts.message(c.failure), c.text);
}

TEST(AccountTexts, ServiceFailureMessages)
{
    struct Case {
        APIFailure failure;
        QString text;
    };
    const QList<Case> cases{
        {APIFailure::rejected(403, std::nullopt), "The sign-in was refused (HTTP 403)."},
        {APIFailure::rejected(403, QString("suspended")), "The sign-in was refused (suspended)."},
        {APIFailure::rejected(500, QString("")), "The sign-in was refused ()."},
        {APIFailure::rejected(503, std::nullopt), "The account service had a problem (HTTP 503). Try again in a few minutes."},
        {APIFailure::network("account.nalto.app can't be reached."), "account.nalto.app can't be reached."},
        {APIFailure::of(APIFailure::Kind::unauthorized), "This computer is signed out. Sign in again."},
        {APIFailure::of(APIFailure::Kind::invalidCode), "That sign-in expired. Try again."},
        {APIFailure::of(APIFailure::Kind::moveLimit),
         "Nalto has moved between computers too often this month. Try again later or contact support."},
        {APIFailure::of(APIFailure::Kind::rateLimited), "Too many attempts. Try again in a minute."},
        {APIFailure::of(APIFailure::Kind::invalidResponse), "The server sent an unexpected response."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts.apiMessage(c.failure), c.text);
        EXPECT_EQ(texts.message(AccountFailure::api(c.failure)), c.text);
    }
}

// The app's name stands in five texts (inUse, wrongAccount, noHardwareID, keychain, moveLimit) and in
// the move prompt's title, nowhere else.
TEST(AccountTexts, OnlyTheNamedTextsCarryTheAppsName)
{
    const AccountTexts other{"Zqx"};
    QStringList named;
    QStringList unnamed;
    auto sort = [&](const QString& what, const QString& text) { (text.contains("Zqx") ? named : unnamed) << what; };
    const auto [title, message] = other.moveTexts(prompt("Studio", 3));
    sort("move title", title);
    sort("move message", message);
    for (LinkResult result : {LinkResult::linked, LinkResult::alreadyLinked, LinkResult::inUse, LinkResult::providerTaken})
        sort(QString("link %1").arg(static_cast<int>(result)), *other.linkMessage(result, AccountProvider::apple));
    for (Kind kind : {Kind::noHardwareID, Kind::noRandomBytes, Kind::keychain, Kind::notReady, Kind::cancelled,
                      Kind::wrongAccount})
        sort(QString("failure %1").arg(static_cast<int>(kind)), other.message(AccountFailure::of(kind)));
    for (SignInCallbackError error : {SignInCallbackError::malformed, SignInCallbackError::stateMismatch})
        sort(QString("callback %1").arg(static_cast<int>(error)), other.message(AccountFailure::of(error)));
    using APIKind = APIFailure::Kind;
    for (APIKind kind : {APIKind::unauthorized, APIKind::invalidCode, APIKind::moveLimit, APIKind::rateLimited,
                         APIKind::invalidResponse})
        sort(QString("api %1").arg(static_cast<int>(kind)), other.apiMessage(APIFailure::of(kind)));
    sort("api rejected", other.apiMessage(APIFailure::rejected(400, std::nullopt)));
    EXPECT_EQ(named, (QStringList{"move title", QString("link %1").arg(static_cast<int>(LinkResult::inUse)),
                                  QString("failure %1").arg(static_cast<int>(Kind::noHardwareID)),
                                  QString("failure %1").arg(static_cast<int>(Kind::keychain)),
                                  QString("failure %1").arg(static_cast<int>(Kind::wrongAccount)),
                                  QString("api %1").arg(static_cast<int>(APIKind::moveLimit))}));
    EXPECT_TRUE(texts.message(AccountFailure::of(Kind::keychain)).startsWith("Nalto"));
}
