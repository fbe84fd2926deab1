#include "brisko/account/account_session.h"

#include "https_server.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"
#include "task_wait.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrlQuery>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace brisko;
using testsupport::HttpsServer;
using testsupport::ServedFile;
using testsupport::ServedRequest;
using APIFailure = AccountAPI::Failure;
using Kind = AccountFailure::Kind;
using Registration = MCPRemoteAPI::Registration;

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace brisko {
inline void PrintTo(const AccountFailure& failure, std::ostream* out)
{
    *out << "account failure " << static_cast<int>(failure.kind) << " (api " << static_cast<int>(failure.apiFailure.kind)
         << ")";
}
} // namespace brisko

namespace {

const QString salt = "S4ltS4ltS4ltS4ltS4ltS4ltS4ltS4lt";

// The relay connector as the session sees it: a link that runs or not, and every call it gets.
class RecordingRelay : public QObject, public RelayTokenObserver {
public:
    explicit RecordingRelay(bool running) : running(running) {}
    bool pauseForAccountChange() override
    {
        calls << QStringLiteral("pause");
        const bool was = running;
        running = false;
        return was;
    }
    void tokenDidChange(bool resume) override
    {
        calls << (resume ? QStringLiteral("changed, resume") : QStringLiteral("changed"));
        if (resume)
            running = true;
    }
    bool running;
    QStringList calls;
};

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray registration(const QString& user, const QString& device, const QString& token, int discarded = 0)
{
    return json({{"userId", user}, {"deviceId", device}, {"deviceToken", token}, {"discarded", discarded}});
}

QByteArray accountReply(const QString& user, const QString& name)
{
    return json({{"userId", user},
                 {"name", name},
                 {"identities", QJsonArray{QJsonObject{{"provider", "google"}}}},
                 {"device", QJsonObject{{"deviceId", "d"}, {"name", "Laptop"}}}});
}

AccountAPI::Profile profileOf(const QString& user, const QString& name)
{
    return {user, std::nullopt, name, {{"google", std::nullopt, std::nullopt}}};
}

// A session over the fake account service, the private keyring, a settings file of its own and the
// desktop authenticator whose browser only records the pages it was asked to open.
class AccountSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        relay = RelayIdentity{server.url("/"), "relay.example.com", "nalto.relay.v1", "nalto.mcp", "app.nalto",
                              "nalto.remote", std::nullopt};
        identity = AccountIdentity{relay, QUrl("https://account.example.com/"), "nalto", salt, "Nalto"};
        // Every test starts signed out.
        account().clear();
        options.api.tls = server.tlsConfiguration();
        options.hardwareHash = [] { return std::optional<QString>("hardware-hash"); };
    }

    void TearDown() override
    {
        // No secret of any sign-in ever reaches the log.
        QStringList secrets{salt};
        for (const ServedRequest& request : server.requests()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            for (const char* key : {"code", "code_verifier"})
                if (body.contains(key)) {
                    secrets << body.value(key).toString();
                }
            if (const auto authorization = request.header("Authorization"))
                secrets << QString::fromUtf8(authorization->mid(7));
        }
        for (const QUrl& page : pages)
            secrets << QUrlQuery(page).queryItemValue("state");
        for (const QString& message : log.messages())
            for (const QString& secret : std::as_const(secrets))
                EXPECT_FALSE(!secret.isEmpty() && message.contains(secret)) << message.toStdString();
    }

    MCPRemoteAccount account(std::optional<MCPDeviceTokenStore> tokens = std::nullopt)
    {
        return MCPRemoteAccount(relay, defaults, std::move(tokens), [] { return QStringLiteral("Work Laptop"); });
    }

    std::unique_ptr<AccountSession> makeSession(std::optional<MCPDeviceTokenStore> tokens = std::nullopt)
    {
        return std::make_unique<AccountSession>(identity, account(std::move(tokens)), authenticator, network,
                                                logCategory(), options);
    }

    static const QLoggingCategory& logCategory()
    {
        static const QLoggingCategory category("app.nalto.MCP");
        return category;
    }

    void answer(const QString& path, int status, const QByteArray& body) { server.reply(path, status, body); }

    // The callback of the last page opened, with this code (or these query items) and its state.
    QString callback(const QString& items) const
    {
        const QString state = QUrlQuery(pages.last()).queryItemValue("state");
        return "nalto://signin?" + items + "&state=" + state;
    }

    // Runs a sign-in whose browser step ends with `items`.
    Result<SignInResult, AccountFailure> signIn(AccountSession& session, const QString& items = "code=code-1")
    {
        auto task = session.signIn(AccountProvider::google);
        if (!pages.isEmpty() && authenticator.isWaiting())
            authenticator.deliver(callback(items));
        return finish(std::move(task));
    }

    template <typename T>
    static Result<T, AccountFailure> finish(AccountSession::Outcome<T> task)
    {
        auto result = testsupport::finish(std::move(task));
        if (!result)
            return fail(AccountFailure::browser("the test gave up waiting"));
        return std::move(*result);
    }

    QList<QByteArray> methodsAndPaths() const
    {
        QList<QByteArray> out;
        for (const ServedRequest& request : server.requests())
            out << request.method + " " + request.path.toUtf8();
        return out;
    }

    std::optional<QString> storedToken()
    {
        const auto token = account().deviceToken();
        return token ? *token : std::optional<QString>("(unreadable)");
    }

    LogCapture log;
    HttpsServer server;
    QNetworkAccessManager network;
    platform::UserDefaults defaults{testsupport::freshDir() + "/Nalto.conf"};
    RelayIdentity relay;
    AccountIdentity identity;
    AccountSession::Options options;
    testsupport::ManualClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc())};
    QList<QUrl> pages;
    DesktopWebAuthenticator authenticator{[this](const QUrl& page) {
                                              pages << page;
                                              return true;
                                          },
                                          clock};
};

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
