#include "account_session_fixture.h"

#include <gtest/gtest.h>

using namespace accounttest;

namespace {

class AccountSessionTest : public AccountSessionFixture {};

} // namespace


TEST_F(AccountSessionTest, SignsInAndStoresTheRegistrationAndProfile)
{
    answer("/v1/session", 200, registration("U1", "D1", "token-1"));
    answer("/v1/account", 200, accountReply("U1", "Anna"));
    auto session = makeSession();
    const int revision = session->revision();
    const auto result = signIn(*session);
    ASSERT_TRUE(result.ok()) << testing::PrintToString(result.error());
    EXPECT_EQ(*result, SignInResult(SignedIn{0}));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].host(), "account.example.com");
    EXPECT_EQ(pages[0].path(), "/signin/google");
    EXPECT_EQ(storedToken(), std::optional<QString>("token-1"));
    EXPECT_EQ(account().userId(), std::optional<QString>("U1"));
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_EQ(session->revision(), revision + 1);
    EXPECT_EQ(session->profile(), profileOf("U1", "Anna"));
    EXPECT_FALSE(session->isWorking());
    const QJsonObject sent = QJsonDocument::fromJson(server.requests()[0].body).object();
    EXPECT_EQ(sent.value("code").toString(), "code-1");
    EXPECT_EQ(sent.value("deviceName").toString(), "Work Laptop");
    EXPECT_EQ(sent.value("hardwareHash").toString(), "hardware-hash");
    EXPECT_EQ(sent.value("move").toBool(true), false);
    // The verifier sent is the one whose challenge the page got.
    EXPECT_EQ(SignInRequest::challenge(sent.value("code_verifier").toString()),
              QUrlQuery(pages[0]).queryItemValue("code_challenge"));

    // A later session starts with the stored profile.
    EXPECT_EQ(makeSession()->profile(), profileOf("U1", "Anna"));
}

TEST_F(AccountSessionTest, ASecondSignInWhileOneWaitsIsNotReady)
{
    answer("/v1/session", 200, registration("U1", "D1", "token-1"));
    answer("/v1/account", 200, accountReply("U1", "Anna"));
    auto session = makeSession();
    auto first = session->signIn(AccountProvider::apple);
    EXPECT_TRUE(session->isWorking());
    const auto second = finish(session->signIn(AccountProvider::google));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), AccountFailure::of(Kind::notReady));
    EXPECT_EQ(pages.size(), 1);
    EXPECT_TRUE(finish(session->confirmMove()).error() == AccountFailure::of(Kind::notReady));

    ASSERT_TRUE(authenticator.deliver(callback("code=code-1")));
    const auto result = finish(std::move(first));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, SignInResult(SignedIn{0}));
    EXPECT_EQ(storedToken(), std::optional<QString>("token-1"));
}

TEST_F(AccountSessionTest, MovesTheAccountHereOnlyOnceConfirmed)
{
    answer("/v1/session", 409, R"({"activeDevice":{"name":"Studio","lastSeenAt":"2026-03-01T10:00:00Z"},"queued":3})");
    auto session = makeSession();
    QList<bool> working;
    QObject::connect(session.get(), &AccountSession::isWorkingChanged, [&] { working << session->isWorking(); });
    const auto needsMove = signIn(*session);
    ASSERT_TRUE(needsMove.ok());
    const auto* prompt = std::get_if<MovePrompt>(&*needsMove);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->activeDevice.name, "Studio");
    EXPECT_EQ(prompt->queued, 3);
    EXPECT_EQ(session->pendingMove(), *prompt);
    EXPECT_FALSE(session->isWorking());
    EXPECT_EQ(working, (QList<bool>{true, false}));
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_EQ(session->revision(), 0);

    // The limit keeps the prompt and its code; a refused code clears both.
    answer("/v1/session", 429, R"({"error":"move_limit"})");
    auto limited = finish(session->confirmMove());
    ASSERT_FALSE(limited.ok());
    EXPECT_EQ(limited.error(), AccountFailure::api(APIFailure::of(APIFailure::Kind::moveLimit)));
    EXPECT_EQ(session->pendingMove(), *prompt);

    answer("/v1/session", 200, registration("U1", "D1", "token-1", 3));
    answer("/v1/account", 200, accountReply("U1", "Anna"));
    const auto moved = finish(session->confirmMove());
    ASSERT_TRUE(moved.ok()) << testing::PrintToString(moved.error());
    EXPECT_EQ(*moved, 3);
    EXPECT_EQ(session->pendingMove(), std::nullopt);
    EXPECT_EQ(storedToken(), std::optional<QString>("token-1"));
    EXPECT_EQ(session->revision(), 1);
    EXPECT_EQ(session->profile(), profileOf("U1", "Anna"));
    // The same code and verifier went out three times, the last two with the move allowed.
    const QList<ServedRequest> sessions = [&] {
        QList<ServedRequest> out;
        for (const ServedRequest& request : server.requests())
            if (request.path == "/v1/session")
                out << request;
        return out;
    }();
    ASSERT_EQ(sessions.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject body = QJsonDocument::fromJson(sessions[i].body).object();
        EXPECT_EQ(body.value("move").toBool(), i > 0);
        EXPECT_EQ(body.value("code").toString(), "code-1");
    }
    EXPECT_EQ(finish(session->confirmMove()).error(), AccountFailure::of(Kind::notReady));
}

TEST_F(AccountSessionTest, ARefusedCodeClearsThePrompt)
{
    answer("/v1/session", 409, R"({"activeDevice":{"name":"Studio"},"queued":0})");
    auto session = makeSession();
    ASSERT_TRUE(signIn(*session).ok());
    ASSERT_TRUE(session->pendingMove());
    answer("/v1/session", 400, R"({"error":"invalid_code"})");
    const auto refused = finish(session->confirmMove());
    EXPECT_EQ(refused.error(), AccountFailure::api(APIFailure::of(APIFailure::Kind::invalidCode)));
    EXPECT_EQ(session->pendingMove(), std::nullopt);
    EXPECT_EQ(finish(session->confirmMove()).error(), AccountFailure::of(Kind::notReady));
}

// Account B over account A: B's registration is stored before A's device is ended on the service
// (with A's token), and A's profile is dropped.
TEST_F(AccountSessionTest, AnotherAccountReplacesTheRegistrationBeforeTheOldDeviceEnds)
{
    ASSERT_TRUE(account().save({"A", "dA", "token-A"}));
    defaults.set("nalto.mcp.account.profile", QString::fromUtf8(json(profileOf("A", "Anna").toJson())));
    auto session = makeSession();
    ASSERT_EQ(session->profile(), profileOf("A", "Anna"));

    answer("/v1/session", 200, registration("B", "dB", "token-B"));
    answer("/v1/account", 200, accountReply("B", "Bert"));
    std::optional<QString> tokenWhenDeviceEnded;
    ServedFile device;
    device.status = 204;
    device.statusBody = QByteArray();
    device.onRequest = [&](const ServedRequest&, ServedFile&) { tokenWhenDeviceEnded = storedToken(); };
    server.serve("/v1/device", device);
    QList<std::optional<AccountAPI::Profile>> seen;
    QObject::connect(session.get(), &AccountSession::profileChanged, [&] { seen << session->profile(); });

    const auto result = signIn(*session);
    ASSERT_TRUE(result.ok()) << testing::PrintToString(result.error());
    EXPECT_EQ(methodsAndPaths(), (QList<QByteArray>{"POST /v1/session", "DELETE /v1/device", "GET /v1/account"}));
    EXPECT_EQ(server.requests()[1].header("Authorization"), std::optional<QByteArray>("Bearer token-A"));
    EXPECT_EQ(tokenWhenDeviceEnded, std::optional<QString>("token-B"));
    EXPECT_EQ(seen, (QList<std::optional<AccountAPI::Profile>>{std::nullopt, profileOf("B", "Bert")}));
    EXPECT_EQ(account().userId(), std::optional<QString>("B"));

    // The same account again ends nothing.
    answer("/v1/session", 200, registration("B", "dB2", "token-B2"));
    ASSERT_TRUE(signIn(*session).ok());
    EXPECT_EQ(methodsAndPaths().count("DELETE /v1/device"), 1);
}

TEST_F(AccountSessionTest, AKeyringRefusingTheSaveKeepsTheOldRegistrationEverywhere)
{
    ASSERT_TRUE(account().save({"A", "dA", "token-A"}));
    MCPDeviceTokenStore refusing = MCPDeviceTokenStore::keychain(relay);
    refusing.save = [](const QString&) -> Status<KeychainError> {
        return fail(KeychainError{KeychainError::Kind::saveFailed, -25293});
    };
    auto session = makeSession(refusing);
    answer("/v1/session", 200, registration("B", "dB", "token-B"));
    const auto result = signIn(*session);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), AccountFailure::of(Kind::keychain));
    EXPECT_EQ(methodsAndPaths(), (QList<QByteArray>{"POST /v1/session"}));
    EXPECT_EQ(storedToken(), std::optional<QString>("token-A"));
    EXPECT_EQ(account().userId(), std::optional<QString>("A"));
    EXPECT_EQ(account().deviceId(), std::optional<QString>("dA"));
    EXPECT_EQ(session->revision(), 0);
    EXPECT_FALSE(session->isWorking());
}

TEST_F(AccountSessionTest, StartUpKeepsOnlyTheProfileOfTheStoredRegistration)
{
    const QString profile = QString::fromUtf8(json(profileOf("U1", "Anna").toJson()));
    MCPDeviceTokenStore locked = MCPDeviceTokenStore::keychain(relay);
    locked.read = [] { return Result<std::optional<QString>, KeychainError>(fail(KeychainError{KeychainError::Kind::readFailed, 1})); };
    struct Case {
        const char* what;
        std::optional<QString> stored;
        std::optional<QString> userId;
        bool token;
        bool lockedKeyring;
        bool kept;
    };
    const QList<Case> cases{
        {"the registration's profile", profile, "U1", true, false, true},
        {"another user's profile", profile, "U2", true, false, false},
        {"no user id", profile, std::nullopt, true, false, false},
        {"no token", profile, "U1", false, false, false},
        {"a profile that does not decode", QString("{\"userId\":\"U1\"}"), "U1", true, false, false},
        {"not JSON", QString("U1"), "U1", true, false, false},
        {"a locked keyring may hold the token", profile, "U1", false, true, true},
        {"a locked keyring and another user", profile, "U2", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        account().clear();
        if (c.token) {
            ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
        }
        account().setUserId(c.userId);
        if (c.stored)
            defaults.set("nalto.mcp.account.profile", *c.stored);
        auto session = c.lockedKeyring ? makeSession(locked) : makeSession();
        EXPECT_EQ(session->profile().has_value(), c.kept);
        EXPECT_EQ(defaults.contains("nalto.mcp.account.profile"), c.kept);
    }
}

TEST_F(AccountSessionTest, PausesARunningRelayAndResumesItOnly)
{
    answer("/v1/session", 200, registration("U1", "D1", "token-1"));
    answer("/v1/account", 200, accountReply("U1", "Anna"));
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running);
        auto session = makeSession();
        RecordingRelay relayLink(running);
        session->attachRelay(&relayLink);
        ASSERT_TRUE(signIn(*session).ok());
        EXPECT_EQ(relayLink.calls, (QStringList{"pause", running ? "changed, resume" : "changed"}));
        EXPECT_EQ(relayLink.running, running);
    }
    // A computer without a hardware id never pauses the relay.
    options.hardwareHash = [] { return std::optional<QString>(); };
    auto session = makeSession();
    RecordingRelay relayLink(true);
    session->attachRelay(&relayLink);
    EXPECT_EQ(signIn(*session).error(), AccountFailure::of(Kind::noHardwareID));
    EXPECT_TRUE(relayLink.calls.isEmpty());
    // A relay that is gone is not called.
    {
        auto gone = std::make_unique<RecordingRelay>(true);
        session->attachRelay(gone.get());
    }
    options.hardwareHash = [] { return std::optional<QString>("hardware-hash"); };
    ASSERT_TRUE(signIn(*makeSession()).ok());
}

TEST_F(AccountSessionTest, DropsARefreshReplyForATokenNoLongerStored)
{
    ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
    auto session = makeSession();
    ServedFile reply;
    reply.body = accountReply("U1", "Anna");
    reply.stallAfter = 5;
    server.serve("/v1/account", reply);
    auto refresh = session->refresh();
    QCoreApplication::processEvents();
    while (server.requests().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    session->forgetAccount();
    server.resumeStalled();
    testsupport::finish(std::move(refresh));
    EXPECT_EQ(session->profile(), std::nullopt);
    EXPECT_FALSE(defaults.contains("nalto.mcp.account.profile"));
}

TEST_F(AccountSessionTest, A401ForgetsOnlyWhileTheRefusedTokenIsStored)
{
    ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
    account().setEnabled(true);
    defaults.set("nalto.mcp.account.profile", QString::fromUtf8(json(profileOf("U1", "Anna").toJson())));
    auto session = makeSession();

    // Signed in again while the request was under way: the refused token is not the stored one.
    ServedFile refused;
    refused.status = 401;
    refused.statusBody = QByteArray();
    refused.onRequest = [&](const ServedRequest&, ServedFile&) { ASSERT_TRUE(account().save({"U1", "D2", "token-2"})); };
    server.serve("/v1/account", refused);
    testsupport::finish(session->refresh());
    EXPECT_EQ(storedToken(), std::optional<QString>("token-2"));
    EXPECT_EQ(session->profile(), profileOf("U1", "Anna"));
    EXPECT_EQ(session->revision(), 0);

    // Refused while it is the stored one: forgotten, token, ids and profile.
    answer("/v1/account", 401, "");
    testsupport::finish(session->refresh());
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(account().userId(), std::nullopt);
    EXPECT_EQ(account().deviceId(), std::nullopt);
    EXPECT_FALSE(account().isEnabled());
    EXPECT_EQ(session->profile(), std::nullopt);
    EXPECT_FALSE(defaults.contains("nalto.mcp.account.profile"));
    EXPECT_EQ(session->revision(), 1);
    EXPECT_FALSE(session->isSignedIn());

    // Any other failure keeps the profile.
    ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
    session->storeProfile(profileOf("U1", "Anna"));
    answer("/v1/account", 500, "");
    testsupport::finish(session->refresh());
    EXPECT_EQ(session->profile(), profileOf("U1", "Anna"));
}

// A keyring that cannot be read now is not "signed out".
TEST_F(AccountSessionTest, ALockedKeyringChangesNothing)
{
    ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
    defaults.set("nalto.mcp.account.profile", QString::fromUtf8(json(profileOf("U1", "Anna").toJson())));
    MCPDeviceTokenStore locked = MCPDeviceTokenStore::keychain(relay);
    locked.read = [] { return Result<std::optional<QString>, KeychainError>(fail(KeychainError{KeychainError::Kind::readFailed, 1})); };
    auto session = makeSession(locked);
    EXPECT_EQ(session->profile(), profileOf("U1", "Anna"));
    EXPECT_TRUE(session->isSignedIn());
    answer("/v1/account", 401, "");
    testsupport::finish(session->refresh());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(session->profile(), profileOf("U1", "Anna"));
    EXPECT_EQ(storedToken(), std::optional<QString>("token-1"));
    EXPECT_EQ(account().userId(), std::optional<QString>("U1"));
    EXPECT_EQ(session->revision(), 0);
}

TEST_F(AccountSessionTest, ProfileSignalsOnlyOnARealChange)
{
    auto session = makeSession();
    int changes = 0;
    QObject::connect(session.get(), &AccountSession::profileChanged, [&] { ++changes; });
    session->storeProfile(profileOf("U1", "Anna"));
    session->storeProfile(profileOf("U1", "Anna"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(QJsonDocument::fromJson(defaults.stringValue("nalto.mcp.account.profile")->toUtf8()).object(),
              profileOf("U1", "Anna").toJson());
    session->storeProfile(std::nullopt);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(defaults.contains("nalto.mcp.account.profile"));
}

TEST_F(AccountSessionTest, EndsTheBrowserStepWithoutSendingAnythingUnlessACodeCame)
{
    struct Case {
        const char* what;
        std::function<void()> end; // how the browser step ends
        std::variant<SignInResult, AccountFailure> expected;
    };
    const QList<Case> cases{
        {"a forged link", [this] { authenticator.deliver("nalto://signin?code=c&state=forged"); },
         AccountFailure::of(SignInCallbackError::stateMismatch)},
        {"a link without query", [this] { authenticator.deliver("nalto://signin"); },
         AccountFailure::of(SignInCallbackError::malformed)},
        {"the page reported an error", [this] { authenticator.deliver(callback("error=access_denied")); },
         SignInResult(SignInCancelled{})},
        {"wrong account", [this] { authenticator.deliver(callback("error=wrong_account")); },
         SignInResult(SignInCancelled{})},
        {"cancelled", [this] { authenticator.cancel(); }, SignInResult(SignInCancelled{})},
        {"timed out", [this] { clock.advance(std::chrono::minutes(10)); },
         SignInResult(SignInCancelled{})},
    };
    auto session = makeSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = session->signIn(AccountProvider::apple);
        ASSERT_TRUE(authenticator.isWaiting());
        c.end();
        const auto result = finish(std::move(task));
        if (const auto* expected = std::get_if<SignInResult>(&c.expected)) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(*result, *expected);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), std::get<AccountFailure>(c.expected));
        }
        EXPECT_FALSE(session->isWorking());
        EXPECT_FALSE(authenticator.isWaiting());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountSessionTest, NoRandomBytesNoSignIn)
{
    options.random = [](std::span<std::byte>) { return false; };
    auto session = makeSession();
    const auto result = finish(session->signIn(AccountProvider::google));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), AccountFailure::of(Kind::noRandomBytes));
    EXPECT_TRUE(pages.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(session->isWorking());
}

TEST_F(AccountSessionTest, NoBrowserIsABrowserFailure)
{
    DesktopWebAuthenticator noBrowser([](const QUrl&) { return false; }, clock);
    AccountSession session(identity, account(), noBrowser, network, logCategory(), options);
    const auto result = finish(session.signIn(AccountProvider::google));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::browser);
    EXPECT_FALSE(result.error().browserMessage.isEmpty());
    EXPECT_FALSE(session.isWorking());
}

// Linking a second provider, re-authentication, sign-out and deletion. Signed in as U1 with "token-1"
// unless a test says otherwise; the service's pages live on the account web site.
class AccountChangeTest : public AccountSessionTest {
protected:
    void SetUp() override
    {
        AccountSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
        answer("/v1/reauth/start", 200, R"({"url":"https://account.example.com/reauth/page"})");
        answer("/v1/link/start", 200, R"({"url":"https://account.example.com/link/page"})");
        answer("/v1/link/finish", 200, R"({"status":"linked"})");
        answer("/v1/account", 200, accountReply("U1", "Anna"));
    }

    AccountSession* session()
    {
        if (!m_session)
            m_session = makeSession();
        return m_session.get();
    }

    // Records every change of `isWorking` on the session in `working`.
    void watchWorking(AccountSession& s)
    {
        QObject::connect(&s, &AccountSession::isWorkingChanged, &s, [this, &s] { working << s.isWorking(); });
    }

    // A link whose browser steps end with these query items (none: the step is cancelled).
    Result<LinkResult, AccountFailure> link(AccountSession& session, std::optional<QString> reauth,
                                            std::optional<QString> linking = std::nullopt)
    {
        auto task = session.link(AccountProvider::apple);
        EXPECT_TRUE(browserWaits());
        if (reauth)
            EXPECT_TRUE(deliverTo("reauth", *reauth));
        else
            authenticator.cancel();
        if (reauth && reauth->startsWith("code=")) {
            EXPECT_TRUE(browserWaits());
            if (linking)
                EXPECT_TRUE(deliverTo("link", *linking));
            else
                authenticator.cancel();
        }
        return finish(std::move(task));
    }

    QList<bool> working;

private:
    std::unique_ptr<AccountSession> m_session;
};

TEST_F(AccountChangeTest, LinksASecondProviderWithTheProofOfAReauthentication)
{
    session()->storeProfile(profileOf("U1", "Anna"));
    auto& s = *session();
    watchWorking(s);
    auto task = s.link(AccountProvider::apple);
    ASSERT_TRUE(browserWaits());
    // The re-authentication runs outside the guard.
    EXPECT_FALSE(s.isWorking());
    EXPECT_EQ(pages, (QList<QUrl>{QUrl("https://account.example.com/reauth/page")}));
    ASSERT_TRUE(deliverTo("reauth", "code=reauth-code"));
    ASSERT_TRUE(browserWaits());
    EXPECT_TRUE(s.isWorking());
    EXPECT_EQ(pages.last(), QUrl("https://account.example.com/link/page"));
    ASSERT_TRUE(deliverTo("link", "code=link-code"));
    const auto result = finish(std::move(task));
    ASSERT_TRUE(result.ok()) << testing::PrintToString(result.error());
    EXPECT_EQ(*result, LinkResult::linked);
    EXPECT_EQ(working, (QList<bool>{true, false}));

    EXPECT_EQ(methodsAndPaths(), (QList<QByteArray>{"POST /v1/reauth/start", "POST /v1/link/start",
                                                    "POST /v1/link/finish", "GET /v1/account"}));
    for (const ServedRequest& request : server.requests())
        EXPECT_EQ(request.header("Authorization"), std::optional<QByteArray>("Bearer token-1"));
    // The profile's first sign-in is Google: the re-authentication is Google's, the link Apple's.
    const QJsonObject reauth = lastBody("/v1/reauth/start");
    const QJsonObject start = lastBody("/v1/link/start");
    const QJsonObject finished = lastBody("/v1/link/finish");
    EXPECT_EQ(reauth.value("provider").toString(), "google");
    EXPECT_EQ(start.value("provider").toString(), "apple");
    // The proof is the re-authentication's code and the verifier of its challenge; the finish sends the
    // link's code with the verifier of the link's own challenge.
    const QJsonObject proof = start.value("reauth").toObject();
    EXPECT_EQ(proof.value("code").toString(), "reauth-code");
    EXPECT_EQ(SignInRequest::challenge(proof.value("verifier").toString()), reauth.value("code_challenge").toString());
    EXPECT_EQ(finished.value("code").toString(), "link-code");
    EXPECT_EQ(SignInRequest::challenge(finished.value("code_verifier").toString()),
              start.value("code_challenge").toString());
    EXPECT_NE(reauth.value("state"), start.value("state"));
    // Linking leaves the registration alone.
    EXPECT_EQ(storedToken(), std::optional<QString>("token-1"));
    EXPECT_EQ(s.revision(), 0);
}

TEST_F(AccountChangeTest, LinkWithoutATokenOpensNoBrowser)
{
    account().clear();
    auto& s = *session();
    EXPECT_EQ(finish(s.link(AccountProvider::apple)).error(), AccountFailure::api(APIFailure::of(APIFailure::Kind::unauthorized)));
    EXPECT_EQ(finish(s.reauthenticate()).error(), AccountFailure::api(APIFailure::of(APIFailure::Kind::unauthorized)));
    EXPECT_TRUE(pages.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountChangeTest, LinkEndsByTheStatusTheServiceReports)
{
    struct Case {
        const char* status;
        std::variant<LinkResult, AccountFailure> expected;
        bool refreshed;
    };
    const AccountFailure invalid = AccountFailure::api(APIFailure::of(APIFailure::Kind::invalidResponse));
    const QList<Case> cases{
        {"linked", LinkResult::linked, true},
        {"already", LinkResult::alreadyLinked, true},
        {"in_use", LinkResult::inUse, true},
        {"provider_taken", LinkResult::providerTaken, true},
        {"Already", invalid, false},
        {"unlinked", invalid, false},
    };
    auto& s = *session();
    s.storeProfile(profileOf("U1", "Anna"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        answer("/v1/link/finish", 200, json({{"status", c.status}}));
        const qsizetype before = server.requests().size();
        const auto result = link(s, "code=reauth-code-1", "code=link-code-1");
        if (const auto* expected = std::get_if<LinkResult>(&c.expected)) {
            ASSERT_TRUE(result.ok()) << testing::PrintToString(result.error());
            EXPECT_EQ(*result, *expected);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), std::get<AccountFailure>(c.expected));
        }
        EXPECT_EQ(methodsAndPaths().mid(before).contains("GET /v1/account"), c.refreshed);
        EXPECT_FALSE(s.isWorking());
    }
}

TEST_F(AccountChangeTest, TheBrowserStepsEndALinkWithoutSendingWhatFollows)
{
    struct Case {
        const char* what;
        std::optional<QString> reauth;  // none: the re-authentication is closed
        std::optional<QString> linking; // none: the link's browser step is closed
        std::variant<LinkResult, AccountFailure> expected;
        QList<QByteArray> sent;
    };
    const QList<QByteArray> reauthOnly{"POST /v1/reauth/start"};
    const QList<QByteArray> started{"POST /v1/reauth/start", "POST /v1/link/start"};
    const QList<Case> cases{
        {"re-authentication closed", std::nullopt, std::nullopt, LinkResult::cancelled, reauthOnly},
        {"re-authentication with another account", "error=wrong_account", std::nullopt,
         AccountFailure::of(Kind::wrongAccount), reauthOnly},
        {"re-authentication refused by the page", "error=access_denied", std::nullopt, LinkResult::cancelled,
         reauthOnly},
        {"link closed", "code=reauth-code-1", std::nullopt, LinkResult::cancelled, started},
        {"link with another account", "code=reauth-code-1", "error=wrong_account", LinkResult::cancelled, started},
        {"link refused by the page", "code=reauth-code-1", "error=access_denied", LinkResult::cancelled, started},
    };
    auto& s = *session();
    s.storeProfile(profileOf("U1", "Anna"));
    watchWorking(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = server.requests().size();
        working.clear();
        const auto result = link(s, c.reauth, c.linking);
        if (const auto* expected = std::get_if<LinkResult>(&c.expected)) {
            ASSERT_TRUE(result.ok()) << testing::PrintToString(result.error());
            EXPECT_EQ(*result, *expected);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), std::get<AccountFailure>(c.expected));
        }
        EXPECT_EQ(methodsAndPaths().mid(before), c.sent);
        // The guard is taken only once the re-authentication gave its proof.
        EXPECT_EQ(working, (c.sent.size() > 1 ? QList<bool>{true, false} : QList<bool>{}));
        EXPECT_FALSE(authenticator.isWaiting());
    }
    // A forged link into the link step is refused by its state.
    auto task = s.link(AccountProvider::google);
    ASSERT_TRUE(browserWaits());
    ASSERT_TRUE(deliverTo("reauth", "code=reauth-code-1"));
    ASSERT_TRUE(browserWaits());
    ASSERT_TRUE(authenticator.deliver("nalto://link?code=link-code-1&state=forged"));
    EXPECT_EQ(finish(std::move(task)).error(), AccountFailure::of(SignInCallbackError::stateMismatch));
    EXPECT_EQ(storedToken(), std::optional<QString>("token-1"));
}

TEST_F(AccountChangeTest, ReauthenticatesWithTheProviderOfTheFirstSignIn)
{
    using Identity = AccountAPI::Identity;
    struct Case {
        const char* what;
        std::optional<AccountAPI::Profile> profile;
        std::optional<QByteArray> refreshed; // the account service's answer when the profile is fetched
        std::optional<AccountProvider> given;
        const char* expected;
    };
    const auto withFirst = [](std::initializer_list<const char*> providers) {
        AccountAPI::Profile profile{"U1", std::nullopt, std::nullopt, {}};
        for (const char* provider : providers)
            profile.identities << Identity{provider, std::nullopt, std::nullopt};
        return profile;
    };
    const QList<Case> cases{
        {"google first", withFirst({"google", "apple"}), std::nullopt, std::nullopt, "google"},
        {"Google in another case", withFirst({"Google", "google"}), std::nullopt, std::nullopt, "apple"},
        {"apple first", withFirst({"apple", "google"}), std::nullopt, std::nullopt, "apple"},
        {"no sign-ins", withFirst({}), std::nullopt, std::nullopt, "apple"},
        {"given", withFirst({"google"}), std::nullopt, AccountProvider::apple, "apple"},
        {"no profile: fetched first", std::nullopt, accountReply("U1", "Anna"), std::nullopt, "google"},
        {"no profile and the fetch fails", std::nullopt, QByteArray(), std::nullopt, "apple"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = makeSession();
        s->storeProfile(c.profile);
        answer("/v1/account", c.refreshed && !c.refreshed->isEmpty() ? 200 : 500, c.refreshed.value_or(""));
        const qsizetype before = server.requests().size();
        auto task = s->reauthenticate(c.given);
        ASSERT_TRUE(browserWaits());
        ASSERT_TRUE(deliverTo("reauth", "code=reauth-code-1"));
        const auto proof = finish(std::move(task));
        ASSERT_TRUE(proof.ok()) << testing::PrintToString(proof.error());
        EXPECT_EQ(proof->code, "reauth-code-1");
        EXPECT_EQ(lastBody("/v1/reauth/start").value("provider").toString(), c.expected);
        const QList<QByteArray> sent = methodsAndPaths().mid(before);
        EXPECT_EQ(sent.first() == "GET /v1/account", c.refreshed.has_value());
        EXPECT_FALSE(s->isWorking());
    }
}

TEST_F(AccountChangeTest, ARefusedTokenInALinkForgetsTheAccount)
{
    answer("/v1/link/start", 401, "");
    auto& s = *session();
    s.storeProfile(profileOf("U1", "Anna"));
    auto task = s.link(AccountProvider::apple);
    ASSERT_TRUE(browserWaits());
    ASSERT_TRUE(deliverTo("reauth", "code=reauth-code-1"));
    EXPECT_EQ(finish(std::move(task)).error(), AccountFailure::api(APIFailure::of(APIFailure::Kind::unauthorized)));
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(s.profile(), std::nullopt);
    EXPECT_EQ(s.revision(), 1);
    EXPECT_FALSE(s.isWorking());
}

// While the re-authentication waits in the browser, other operations may run: link never goes on beside
// one of them, nor on a token that has changed or gone.
TEST_F(AccountChangeTest, ALinkNeverRunsOnAStaleRegistration)
{
    auto& s = *session();
    s.storeProfile(profileOf("U1", "Anna"));
    const AccountFailure unauthorized = AccountFailure::api(APIFailure::of(APIFailure::Kind::unauthorized));

    // Signed out meanwhile.
    answer("/v1/device", 204, "");
    auto task = s.link(AccountProvider::apple);
    ASSERT_TRUE(browserWaits());
    const auto signedOut = finish(s.signOut());
    ASSERT_TRUE(signedOut.ok()) << testing::PrintToString(signedOut.error());
    ASSERT_TRUE(deliverTo("reauth", "code=reauth-code-1"));
    EXPECT_EQ(finish(std::move(task)).error(), unauthorized);
    EXPECT_FALSE(methodsAndPaths().contains("POST /v1/link/start"));

    // Another registration stored meanwhile: it is not forgotten, and the old token is not used.
    ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
    task = s.link(AccountProvider::apple);
    ASSERT_TRUE(browserWaits());
    ASSERT_TRUE(account().save({"U1", "D2", "token-2"}));
    ASSERT_TRUE(deliverTo("reauth", "code=reauth-code-1"));
    EXPECT_EQ(finish(std::move(task)).error(), unauthorized);
    EXPECT_FALSE(methodsAndPaths().contains("POST /v1/link/start"));
    EXPECT_EQ(storedToken(), std::optional<QString>("token-2"));

    // A sign-out still under way when the proof comes: not ready, and the sign-out keeps its guard.
    ServedFile stalled;
    stalled.body = "{}";
    stalled.stallAfter = 1;
    server.serve("/v1/device", stalled);
    task = s.link(AccountProvider::apple);
    ASSERT_TRUE(browserWaits());
    auto signOut = s.signOut();
    EXPECT_TRUE(s.isWorking());
    ASSERT_TRUE(deliverTo("reauth", "code=reauth-code-1"));
    EXPECT_EQ(finish(std::move(task)).error(), AccountFailure::of(Kind::notReady));
    EXPECT_TRUE(s.isWorking());
    EXPECT_FALSE(methodsAndPaths().contains("POST /v1/link/start"));
    // The answer stalls only once the sign-out's request has come in: resumed earlier, it would stay
    // stalled (a busy machine may take that long to connect).
    QDeadlineTimer deadline(std::chrono::seconds(20));
    while (methodsAndPaths().count("DELETE /v1/device") < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    server.resumeStalled();
    EXPECT_TRUE(finish(std::move(signOut)).ok());
    EXPECT_FALSE(s.isWorking());
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(AccountChangeTest, SignOutAndDeletionForgetTheAccountOnceTheServiceAgrees)
{
    ServedFile cut;
    cut.body = QByteArray(64, 'x');
    cut.cutAfter = 4;
    struct Case {
        const char* what;
        bool wholeAccount;
        std::variant<int, ServedFile> answer; // a status with an empty body, or a served file
        bool running;                         // the relay link before
        std::optional<APIFailure::Kind> failure;
        QStringList relayCalls;
    };
    const QList<Case> cases{
        {"signed out", false, 204, true, std::nullopt, {"pause", "changed"}},
        {"deleted", true, 200, true, std::nullopt, {"pause", "changed"}},
        {"sign-out refused: the token is gone anyway", false, 401, true, std::nullopt, {"pause", "changed"}},
        {"deletion refused", true, 401, false, std::nullopt, {"pause", "changed"}},
        {"sign-out cut off", false, cut, true, APIFailure::Kind::network, {"pause", "changed, resume"}},
        {"deletion cut off, relay stopped", true, cut, false, APIFailure::Kind::network, {"pause", "changed"}},
        {"deletion failing", true, 500, true, APIFailure::Kind::rejected, {"pause", "changed, resume"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
        auto s = makeSession();
        s->storeProfile(profileOf("U1", "Anna"));
        RecordingRelay relayLink(c.running);
        s->attachRelay(&relayLink);
        const QString path = c.wholeAccount ? "/v1/account" : "/v1/device";
        if (const int* status = std::get_if<int>(&c.answer))
            answer(path, *status, "");
        else
            server.serve(path, std::get<ServedFile>(c.answer));
        const qsizetype before = server.requests().size();
        const auto result = finish(c.wholeAccount ? s->deleteAccount() : s->signOut());
        ASSERT_EQ(result.ok(), !c.failure);
        const QList<QByteArray> sent = methodsAndPaths().mid(before);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0], "DELETE " + path.toUtf8());
        EXPECT_EQ(server.requests().last().header("Authorization"), std::optional<QByteArray>("Bearer token-1"));
        EXPECT_EQ(relayLink.calls, c.relayCalls);
        EXPECT_FALSE(s->isWorking());
        if (c.failure) {
            EXPECT_EQ(result.error().kind, Kind::api);
            EXPECT_EQ(result.error().apiFailure.kind, *c.failure);
            EXPECT_EQ(storedToken(), std::optional<QString>("token-1"));
            EXPECT_EQ(s->profile(), profileOf("U1", "Anna"));
            EXPECT_EQ(s->revision(), 0);
        } else {
            EXPECT_EQ(storedToken(), std::nullopt);
            EXPECT_EQ(account().userId(), std::nullopt);
            EXPECT_EQ(s->profile(), std::nullopt);
            EXPECT_FALSE(defaults.contains("nalto.mcp.account.profile"));
            EXPECT_EQ(s->revision(), 1);
        }
    }
}

TEST_F(AccountChangeTest, SignOutWithoutATokenForgetsLocallyAndSendsNothing)
{
    auto& s = *session();
    s.storeProfile(profileOf("U1", "Anna"));
    account().clear();
    RecordingRelay relayLink(true);
    s.attachRelay(&relayLink);
    ASSERT_TRUE(finish(s.signOut()).ok());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(s.profile(), std::nullopt);
    EXPECT_FALSE(defaults.contains("nalto.mcp.account.profile"));
    EXPECT_EQ(s.revision(), 1);
    EXPECT_TRUE(relayLink.calls.isEmpty());
    ASSERT_TRUE(finish(s.deleteAccount()).ok());
    EXPECT_TRUE(server.requests().isEmpty());
}

// A keyring that cannot be read now may hold a token that still works on the service: nothing is
// forgotten, nothing sent.
TEST_F(AccountChangeTest, ALockedKeyringEndsNothing)
{
    defaults.set("nalto.mcp.account.profile", QString::fromUtf8(json(profileOf("U1", "Anna").toJson())));
    MCPDeviceTokenStore locked = MCPDeviceTokenStore::keychain(relay);
    locked.read = [] { return Result<std::optional<QString>, KeychainError>(fail(KeychainError{KeychainError::Kind::readFailed, 1})); };
    auto s = makeSession(locked);
    RecordingRelay relayLink(true);
    s->attachRelay(&relayLink);
    EXPECT_EQ(finish(s->signOut()).error(), AccountFailure::of(Kind::keychain));
    EXPECT_EQ(finish(s->deleteAccount()).error(), AccountFailure::of(Kind::keychain));
    EXPECT_EQ(finish(s->link(AccountProvider::apple)).error(), AccountFailure::of(Kind::keychain));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(pages.isEmpty());
    EXPECT_TRUE(relayLink.calls.isEmpty());
    EXPECT_EQ(storedToken(), std::optional<QString>("token-1"));
    EXPECT_EQ(s->profile(), profileOf("U1", "Anna"));
    EXPECT_TRUE(defaults.contains("nalto.mcp.account.profile"));
    EXPECT_EQ(s->revision(), 0);
}

TEST_F(AccountChangeTest, DeletionDuringASignOutIsNotReady)
{
    ServedFile stalled;
    stalled.body = "{}";
    stalled.stallAfter = 1;
    server.serve("/v1/device", stalled);
    auto& s = *session();
    auto signOut = s.signOut();
    ASSERT_TRUE(s.isWorking());
    EXPECT_EQ(finish(s.deleteAccount()).error(), AccountFailure::of(Kind::notReady));
    EXPECT_EQ(finish(s.signOut()).error(), AccountFailure::of(Kind::notReady));
    EXPECT_EQ(finish(s.link(AccountProvider::google)).error(), AccountFailure::of(Kind::notReady));
    EXPECT_EQ(finish(s.signIn(AccountProvider::google)).error(), AccountFailure::of(Kind::notReady));
    EXPECT_TRUE(pages.isEmpty());
    while (server.requests().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    server.resumeStalled();
    ASSERT_TRUE(finish(std::move(signOut)).ok());
    EXPECT_EQ(methodsAndPaths(), (QList<QByteArray>{"DELETE /v1/device"}));
    EXPECT_FALSE(s.isSignedIn());
}

TEST_F(AccountChangeTest, CancellingAMoveDropsOnlyThePrompt)
{
    account().clear();
    auto& s = *session();
    int changes = 0;
    QObject::connect(&s, &AccountSession::pendingMoveChanged, [&] { ++changes; });
    s.cancelMove();
    EXPECT_EQ(changes, 0);

    answer("/v1/session", 409, R"({"activeDevice":{"name":"Studio"},"queued":2})");
    ASSERT_TRUE(signIn(s).ok());
    ASSERT_TRUE(s.pendingMove());
    const qsizetype sent = server.requests().size();
    s.cancelMove();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(s.pendingMove(), std::nullopt);
    EXPECT_EQ(finish(s.confirmMove()).error(), AccountFailure::of(Kind::notReady));
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_FALSE(s.isSignedIn());
}
