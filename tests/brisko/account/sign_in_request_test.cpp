#include "brisko/account/sign_in_request.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

#include <cstring>

using namespace brisko;
using Outcome = SignInRequest::Outcome;
using CallbackError = SignInRequest::CallbackError;

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

TEST(SignInRequest, ChallengeIsRfc7636AppendixB)
{
    EXPECT_EQ(SignInRequest::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Appendix B's 32 octets give its verifier.
    const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,  125, 216, 173, 187, 186,
                                    22,  212, 37,  77,  105, 214, 191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    const RandomSource appendix = [&](std::span<std::byte> buffer) {
        if (buffer.size() != sizeof octets)
            return false;
        std::memcpy(buffer.data(), octets, sizeof octets);
        return true;
    };
    EXPECT_EQ(SignInRequest::randomToken(32, appendix), "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
}

TEST(SignInRequest, TokensAreUnpaddedBase64URLOfFreshBytes)
{
    for (const auto& [bytes, characters] : {std::pair{32, 43}, std::pair{16, 22}}) {
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const std::optional<QString> token = SignInRequest::randomToken(bytes);
            ASSERT_TRUE(token);
            EXPECT_EQ(token->size(), characters);
            EXPECT_FALSE(token->contains('+') || token->contains('/') || token->contains('=')) << token->toStdString();
            seen.insert(*token);
        }
        EXPECT_EQ(seen.size(), 50);
    }
    const std::optional<SignInRequest> request = SignInRequest::make(AccountProvider::google);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->verifier.size(), 43);
    EXPECT_EQ(request->state.size(), 22);
}

// A source that fails, or fills only part of the buffer, yields no token at all: nothing is ever made
// of unfilled bytes.
TEST(SignInRequest, AFailingRandomSourceGivesNoToken)
{
    int calls = 0;
    const RandomSource failing = [&](std::span<std::byte>) {
        ++calls;
        return false;
    };
    EXPECT_EQ(SignInRequest::randomToken(32, failing), std::nullopt);
    EXPECT_EQ(SignInRequest::make(AccountProvider::apple, failing), std::nullopt);
    // The state fails after the verifier succeeded.
    int call = 0;
    const RandomSource secondFails = [&](std::span<std::byte> buffer) {
        std::memset(buffer.data(), 7, buffer.size());
        return ++call == 1;
    };
    EXPECT_EQ(SignInRequest::make(AccountProvider::apple, secondFails), std::nullopt);
    EXPECT_EQ(call, 2);
}

TEST(SignInRequest, PageURLHasThePathAndQueryInOrder)
{
    const SignInRequest request{AccountProvider::google, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "state-123"};
    struct Case {
        QString base;
        QString expected;
    };
    const QList<Case> cases{
        {"https://account.example.com",
         "https://account.example.com/signin/google?code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
         "&code_challenge_method=S256&state=state-123"},
        {"https://account.example.com/",
         "https://account.example.com/signin/google?code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
         "&code_challenge_method=S256&state=state-123"},
        {"https://example.com:8443/account?lang=de",
         "https://example.com:8443/account/signin/google?code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
         "&code_challenge_method=S256&state=state-123"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(request.url(QUrl(c.base)).toString(QUrl::FullyEncoded), c.expected);
    SignInRequest apple = request;
    apple.provider = AccountProvider::apple;
    EXPECT_EQ(apple.url(QUrl("https://a.example")).path(), "/signin/apple");
}

TEST(SignInRequest, ChecksTheCallback)
{
    const QString state = "Ab_-0123456789abcdefgh";
    const SignInRequest request{AccountProvider::apple, "verifier", state};
    QString offByOne = state;
    offByOne[10] = 'X';
    struct Case {
        const char* what;
        QString callback;
        std::variant<Outcome, CallbackError> expected;
    };
    const QList<Case> cases{
        {"a code", "nalto://signin?code=c-1&state=" + state, Outcome{Outcome::Kind::code, "c-1"}},
        {"the state first", "nalto://signin?state=" + state + "&code=c-1", Outcome{Outcome::Kind::code, "c-1"}},
        {"scheme in another case", "NALTO://signin?code=c-1&state=" + state, Outcome{Outcome::Kind::code, "c-1"}},
        {"host in another case", "nalto://SignIn?code=c-1&state=" + state, CallbackError::malformed},
        {"another host", "nalto://link?code=c-1&state=" + state, CallbackError::malformed},
        {"another scheme", "https://signin?code=c-1&state=" + state, CallbackError::malformed},
        {"no host", "nalto:signin?code=c-1&state=" + state, CallbackError::malformed},
        {"no query", "nalto://signin", CallbackError::malformed},
        {"no query, a path", "nalto://signin/done", CallbackError::malformed},
        {"no state", "nalto://signin?code=c-1", CallbackError::stateMismatch},
        {"state without a value", "nalto://signin?code=c-1&state", CallbackError::stateMismatch},
        {"state one character off", "nalto://signin?code=c-1&state=" + offByOne, CallbackError::stateMismatch},
        {"state one character short", "nalto://signin?code=c-1&state=" + state.left(21), CallbackError::stateMismatch},
        {"the first of two states counts", "nalto://signin?state=x&state=" + state + "&code=c", CallbackError::stateMismatch},
        {"state mismatch beats an error", "nalto://signin?error=wrong_account&state=x", CallbackError::stateMismatch},
        {"an error", "nalto://signin?error=access_denied&state=" + state, Outcome{Outcome::Kind::cancelled, {}}},
        {"an empty error", "nalto://signin?error=&state=" + state, Outcome{Outcome::Kind::cancelled, {}}},
        {"wrong account", "nalto://signin?error=wrong_account&state=" + state, Outcome{Outcome::Kind::wrongAccount, {}}},
        {"an error beats a code", "nalto://signin?code=c-1&error=access_denied&state=" + state,
         Outcome{Outcome::Kind::cancelled, {}}},
        {"an empty code", "nalto://signin?code=&state=" + state, CallbackError::malformed},
        {"the first of two codes", "nalto://signin?code=first&code=second&state=" + state,
         Outcome{Outcome::Kind::code, "first"}},
        {"an empty first code", "nalto://signin?code=&code=second&state=" + state, CallbackError::malformed},
        {"a percent-encoded code", "nalto://signin?code=a%2Fb%3D&state=" + state, Outcome{Outcome::Kind::code, "a/b="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = request.outcome(c.callback, "nalto", "signin");
        if (const auto* outcome = std::get_if<Outcome>(&c.expected)) {
            ASSERT_TRUE(result.ok()) << static_cast<int>(result.error());
            EXPECT_EQ(*result, *outcome);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), std::get<CallbackError>(c.expected));
        }
    }
}

TEST(SignInRequest, ConstantTimeEquals)
{
    struct Case {
        QString a;
        QString b;
        bool equal;
    };
    const QList<Case> cases{
        {"", "", true},       {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
        {"ab", "abc", false}, {"", "a", false},     {"é", "é", true},      {"é", "e", false},
        // Equal bytes past a length difference must not hide it.
        {QString("a") + QChar(0), "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SignInRequest::constantTimeEquals(c.a, c.b), c.equal) << c.a.toStdString() << " / " << c.b.toStdString();
}
