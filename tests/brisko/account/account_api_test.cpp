#include "brisko/account/account_api.h"

#include "https_server.h"
#include "task_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <functional>

using namespace brisko;
using testsupport::HttpsServer;
using testsupport::ServedFile;
using testsupport::ServedRequest;
using APIFailure = AccountAPI::Failure;
using Kind = APIFailure::Kind;

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace brisko {
inline void PrintTo(const AccountAPI::Failure& failure, std::ostream* out)
{
    *out << "failure " << static_cast<int>(failure.kind) << " (" << failure.status << ", "
         << failure.code.value_or("no code").toStdString() << ", " << failure.message.toStdString() << ")";
}
} // namespace brisko

namespace {

const QString token = "tok-123/abc+=";
const QString accountHost = "account.example.com";

QDateTime utc(int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(2026, 3, 1), QTime(hour, minute, second, ms), QTimeZone::utc());
}

// The failure of a finished call, none when it succeeded.
template <typename T>
std::optional<APIFailure> failureOf(const Result<T, APIFailure>& result)
{
    if (result)
        return std::nullopt;
    return result.error();
}

class AccountAPITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
    }

    AccountAPI api(AccountAPI::Options options = {}) const
    {
        options.tls = server.tlsConfiguration();
        return AccountAPI(server.url("/"), session, accountHost, options);
    }

    template <typename T>
    static Result<T, APIFailure> run(AccountAPI::Outcome<T> task)
    {
        std::optional<Result<T, APIFailure>> result = testsupport::finish(std::move(task));
        if (!result)
            return fail(APIFailure::network("the test gave up waiting"));
        return std::move(*result);
    }

    void answer(const QString& path, int status, const QByteArray& body) { server.reply(path, status, body); }

    Result<AccountAPI::SessionResult, APIFailure> createSession(bool move = false)
    {
        return run(api().createSession("code-1", "verifier-1", "Anna's Laptop", "hash-1", 2, move));
    }

    HttpsServer server;
    mutable QNetworkAccessManager session;
};

// Every operation once, each answered with a failure-free reply, to see what goes on the wire.
TEST_F(AccountAPITest, SendsEachOperationsRequest)
{
    answer("/v1/session", 200, R"({"userId":"u","deviceId":"d","deviceToken":"t"})");
    answer("/v1/account", 200, R"({"userId":"u","identities":[],"device":{"deviceId":"d","name":"n"}})");
    answer("/v1/link/start", 200, R"({"url":"https://account.example.com/link"})");
    answer("/v1/reauth/start", 200, R"({"url":"https://account.example.com/reauth"})");
    answer("/v1/link/finish", 200, R"({"status":"linked"})");
    answer("/v1/device", 200, "");

    const AccountAPI client = api();
    ASSERT_TRUE(run(client.createSession("c", "v", "Studio", "h", 2, true)).ok());
    ASSERT_TRUE(run(client.account(token)).ok());
    ASSERT_TRUE(run(client.startLink(token, AccountProvider::google, "ch", "st", ReauthProof{"rc", "rv"})).ok());
    ASSERT_TRUE(run(client.startLink(token, AccountProvider::apple, "ch2", "st2", std::nullopt)).ok());
    ASSERT_TRUE(run(client.startReauth(token, AccountProvider::apple, "ch3", "st3")).ok());
    ASSERT_TRUE(run(client.finishLink(token, "fc", "fv")).ok());
    ASSERT_TRUE(run(client.deleteDevice(token)).ok());
    answer("/v1/account", 200, "");
    ASSERT_TRUE(run(client.deleteAccount(token)).ok());

    struct Expected {
        QByteArray method;
        QString path;
        bool withToken;
        std::optional<QJsonObject> body;
    };
    const QList<Expected> expected{
        {"POST", "/v1/session", false,
         QJsonObject{{"code", "c"}, {"code_verifier", "v"}, {"deviceName", "Studio"}, {"hardwareHash", "h"},
                     {"protocol", 2}, {"move", true}}},
        {"GET", "/v1/account", true, std::nullopt},
        {"POST", "/v1/link/start", true,
         QJsonObject{{"provider", "google"}, {"code_challenge", "ch"}, {"state", "st"},
                     {"reauth", QJsonObject{{"code", "rc"}, {"verifier", "rv"}}}}},
        {"POST", "/v1/link/start", true, QJsonObject{{"provider", "apple"}, {"code_challenge", "ch2"}, {"state", "st2"}}},
        {"POST", "/v1/reauth/start", true,
         QJsonObject{{"provider", "apple"}, {"code_challenge", "ch3"}, {"state", "st3"}}},
        {"POST", "/v1/link/finish", true, QJsonObject{{"code", "fc"}, {"code_verifier", "fv"}}},
        {"DELETE", "/v1/device", true, std::nullopt},
        {"DELETE", "/v1/account", true, std::nullopt},
    };
    ASSERT_EQ(server.requests().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const ServedRequest& request = server.requests()[i];
        SCOPED_TRACE(request.path.toStdString() + " #" + std::to_string(i));
        EXPECT_EQ(request.method, expected[i].method);
        EXPECT_EQ(request.path, expected[i].path);
        EXPECT_EQ(request.header("Authorization"),
                  expected[i].withToken ? std::optional<QByteArray>("Bearer " + token.toUtf8()) : std::nullopt);
        if (!expected[i].body) {
            EXPECT_EQ(request.header("Content-Type"), std::nullopt);
            EXPECT_TRUE(request.body.isEmpty());
            continue;
        }
        EXPECT_EQ(request.header("Content-Type"), std::optional<QByteArray>("application/json"));
        const QJsonDocument sent = QJsonDocument::fromJson(request.body);
        ASSERT_TRUE(sent.isObject()) << request.body.constData();
        // Equality of the objects also tells a number from a text and a Boolean from a number.
        EXPECT_EQ(sent.object(), *expected[i].body) << request.body.constData();
    }
    // The wire types themselves, as the service reads them.
    const QJsonObject session = QJsonDocument::fromJson(server.requests()[0].body).object();
    EXPECT_TRUE(session.value("protocol").isDouble());
    EXPECT_TRUE(session.value("move").isBool());
}

TEST_F(AccountAPITest, ReadsTheSessionReply)
{
    using Session = AccountAPI::Session;
    using Elsewhere = AccountAPI::ActiveElsewhere;
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        std::variant<AccountAPI::SessionResult, APIFailure> expected;
    };
    const QList<Case> cases{
        {"signed in, three discarded", 200, R"({"userId":"u1","deviceId":"d1","deviceToken":"t1","discarded":3})",
         AccountAPI::SessionResult(Session{{"u1", "d1", "t1"}, 3})},
        {"signed in, nothing said of discarded", 200, R"({"userId":"u1","deviceId":"d1","deviceToken":"t1"})",
         AccountAPI::SessionResult(Session{{"u1", "d1", "t1"}, 0})},
        {"discarded not a whole number", 200,
         R"({"userId":"u1","deviceId":"d1","deviceToken":"t1","discarded":2.5})",
         AccountAPI::SessionResult(Session{{"u1", "d1", "t1"}, 0})},
        {"201 with a whole registration", 201, R"({"userId":"u1","deviceId":"d1","deviceToken":"t1"})",
         APIFailure::of(Kind::invalidResponse)},
        {"200 without a device token", 200, R"({"userId":"u1","deviceId":"d1"})", APIFailure::of(Kind::invalidResponse)},
        {"200 with a token that is no text", 200, R"({"userId":"u1","deviceId":"d1","deviceToken":7})",
         APIFailure::of(Kind::invalidResponse)},
        {"200 that is no JSON object", 200, R"(["u1"])", APIFailure::of(Kind::invalidResponse)},
        {"active elsewhere", 409, R"({"activeDevice":{"name":"Studio","lastSeenAt":"2026-03-01T10:00:00.250Z"},"queued":3})",
         AccountAPI::SessionResult(Elsewhere{{"Studio", utc(10, 0, 0, 250)}, 3})},
        {"active elsewhere, undated and nothing queued", 409, R"({"activeDevice":{"name":"Studio","lastSeenAt":"last week"}})",
         AccountAPI::SessionResult(Elsewhere{{"Studio", std::nullopt}, 0})},
        {"active elsewhere, date that is no text", 409, R"({"activeDevice":{"name":" Studio ","lastSeenAt":5},"queued":1})",
         AccountAPI::SessionResult(Elsewhere{{" Studio ", std::nullopt}, 1})},
        {"409 without activeDevice", 409, R"({"queued":3})", APIFailure::of(Kind::invalidResponse)},
        {"409 whose device has no name", 409, R"({"activeDevice":{"lastSeenAt":"2026-03-01T10:00:00Z"}})",
         APIFailure::of(Kind::invalidResponse)},
        {"invalid code", 400, R"({"error":"invalid_code"})", APIFailure::of(Kind::invalidCode)},
        {"another 400 code", 400, R"({"error":"expired_code"})", APIFailure::rejected(400, QString("expired_code"))},
        {"400 with no body", 400, "", APIFailure::rejected(400, std::nullopt)},
        {"move limit", 429, R"({"error":"move_limit"})", APIFailure::of(Kind::moveLimit)},
        {"bare 429", 429, "", APIFailure::of(Kind::rateLimited)},
        {"move_limit on another status", 403, R"({"error":"move_limit"})", APIFailure::rejected(403, QString("move_limit"))},
        {"unauthorized", 401, R"({"error":"invalid_code"})", APIFailure::of(Kind::unauthorized)},
        {"an HTML error page", 500, "<html><body>Internal error</body></html>", APIFailure::rejected(500, std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer("/v1/session", c.status, c.body);
        const auto result = createSession();
        if (const auto* expected = std::get_if<AccountAPI::SessionResult>(&c.expected)) {
            ASSERT_TRUE(result.ok()) << static_cast<int>(result.error().kind);
            EXPECT_EQ(*result, *expected);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), std::get<APIFailure>(c.expected));
        }
    }
}

TEST_F(AccountAPITest, ReadsTheAccountReply)
{
    using Profile = AccountAPI::Profile;
    using Device = AccountAPI::Device;
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        std::variant<AccountAPI::AccountReply, APIFailure> expected;
    };
    const QList<Case> cases{
        {"a whole account", 200,
         R"({"userId":"u1","email":"anna@example.com","name":"Anna","identities":[
              {"provider":"google","email":"anna@example.com","hd":"example.com"},{"provider":"apple"}],
            "device":{"deviceId":"d1","name":"Laptop","lastSeenAt":"2026-03-01T10:00:00Z"}})",
         AccountAPI::AccountReply{Profile{"u1", "anna@example.com", "Anna",
                                          {{"google", "anna@example.com", "example.com"}, {"apple", std::nullopt, std::nullopt}}},
                                  Device{"d1", "Laptop", utc(10, 0, 0)}}},
        {"lastSeenAt null", 200,
         R"({"userId":"u1","identities":[],"device":{"deviceId":"d1","name":"Laptop","lastSeenAt":null}})",
         AccountAPI::AccountReply{Profile{"u1", std::nullopt, std::nullopt, {}}, Device{"d1", "Laptop", std::nullopt}}},
        {"a provider the app does not know is kept as text", 200,
         R"({"userId":"u1","identities":[{"provider":"github"}],"device":{"deviceId":"d1","name":"Laptop"}})",
         AccountAPI::AccountReply{Profile{"u1", std::nullopt, std::nullopt, {{"github", std::nullopt, std::nullopt}}},
                                  Device{"d1", "Laptop", std::nullopt}}},
        {"lastSeenAt that is no date", 200,
         R"({"userId":"u1","identities":[],"device":{"deviceId":"d1","name":"Laptop","lastSeenAt":"2026-03-01"}})",
         APIFailure::of(Kind::invalidResponse)},
        {"no identities", 200, R"({"userId":"u1","device":{"deviceId":"d1","name":"Laptop"}})",
         APIFailure::of(Kind::invalidResponse)},
        {"an identity without provider", 200,
         R"({"userId":"u1","identities":[{"email":"a@b"}],"device":{"deviceId":"d1","name":"Laptop"}})",
         APIFailure::of(Kind::invalidResponse)},
        {"a name that is no text", 200,
         R"({"userId":"u1","name":3,"identities":[],"device":{"deviceId":"d1","name":"Laptop"}})",
         APIFailure::of(Kind::invalidResponse)},
        {"no device", 200, R"({"userId":"u1","identities":[]})", APIFailure::of(Kind::invalidResponse)},
        {"an empty success", 204, "", APIFailure::of(Kind::invalidResponse)},
        {"unauthorized", 401, "", APIFailure::of(Kind::unauthorized)},
        {"rate limited", 429, R"({"error":"move_limit"})", APIFailure::of(Kind::rateLimited)},
        {"refused with a code", 403, R"({"error":"suspended"})", APIFailure::rejected(403, QString("suspended"))},
        {"an HTML error page", 500, "<html>oops</html>", APIFailure::rejected(500, std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer("/v1/account", c.status, c.body);
        const auto result = run(api().account(token));
        if (const auto* expected = std::get_if<AccountAPI::AccountReply>(&c.expected)) {
            ASSERT_TRUE(result.ok()) << static_cast<int>(result.error().kind);
            EXPECT_EQ(*result, *expected);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), std::get<APIFailure>(c.expected));
        }
    }
}

TEST_F(AccountAPITest, ReturnsOnlyPagesOnTheServicesHosts)
{
    const QString base = server.url("/").toString(); // https://127.0.0.1:<port>/
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        std::optional<APIFailure> failure; // none: the page is returned as sent
    };
    const QList<Case> cases{
        {"the base host, any path and query", 200,
         R"({"url":")" + base.toUtf8() + R"(some/deep/page?x=1&y=%20"})", std::nullopt},
        {"the base host on another port", 200, R"({"url":"https://127.0.0.1:1/link"})", std::nullopt},
        {"the account host", 200, R"({"url":"https://account.example.com/link/google?state=s"})", std::nullopt},
        {"another scheme", 200, R"({"url":"http://127.0.0.1/link"})", APIFailure::of(Kind::invalidResponse)},
        {"the app's own scheme", 200, R"({"url":"nalto://account.example.com/"})", APIFailure::of(Kind::invalidResponse)},
        {"no host", 200, R"({"url":"https:///link"})", APIFailure::of(Kind::invalidResponse)},
        {"a foreign host", 200, R"({"url":"https://evil.example.com/link"})", APIFailure::of(Kind::invalidResponse)},
        {"a host that only begins like the account host", 200, R"({"url":"https://account.example.com.evil.net/"})",
         APIFailure::of(Kind::invalidResponse)},
        {"a text that is no URL", 200, R"({"url":"https://exa mple.com/"})", APIFailure::of(Kind::invalidResponse)},
        {"no url", 200, R"({"page":"https://account.example.com/"})", APIFailure::of(Kind::invalidResponse)},
        {"url that is no text", 200, R"({"url":1})", APIFailure::of(Kind::invalidResponse)},
        {"unauthorized", 401, "", APIFailure::of(Kind::unauthorized)},
        {"refused", 400, R"({"error":"provider_taken"})", APIFailure::rejected(400, QString("provider_taken"))},
    };
    const AccountAPI client = api();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer("/v1/link/start", c.status, c.body);
        answer("/v1/reauth/start", c.status, c.body);
        const auto link = run(client.startLink(token, AccountProvider::google, "ch", "st", std::nullopt));
        const auto reauth = run(client.startReauth(token, AccountProvider::google, "ch", "st"));
        EXPECT_EQ(failureOf(link), c.failure);
        EXPECT_EQ(failureOf(reauth), c.failure);
        if (!c.failure) {
            const QString sent = QJsonDocument::fromJson(c.body).object().value("url").toString();
            ASSERT_TRUE(link.ok());
            EXPECT_EQ(link->toString(QUrl::FullyEncoded), QUrl(sent).toString(QUrl::FullyEncoded));
            EXPECT_EQ(*link, *reauth);
        }
    }
}

TEST_F(AccountAPITest, PassesTheLinkStatusThrough)
{
    struct Case {
        int status;
        QByteArray body;
        std::variant<QString, APIFailure> expected;
    };
    const QList<Case> cases{
        {200, R"({"status":"already"})", QString("already")},
        {200, R"({"status":"a status of tomorrow"})", QString("a status of tomorrow")},
        {200, R"({"status":""})", QString("")},
        {200, R"({"state":"linked"})", APIFailure::of(Kind::invalidResponse)},
        {200, R"({"status":true})", APIFailure::of(Kind::invalidResponse)},
        {401, "", APIFailure::of(Kind::unauthorized)},
        {409, R"({"error":"in_use"})", APIFailure::rejected(409, QString("in_use"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        answer("/v1/link/finish", c.status, c.body);
        const auto result = run(api().finishLink(token, "fc", "fv"));
        if (const auto* status = std::get_if<QString>(&c.expected)) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(*result, *status);
        } else {
            EXPECT_EQ(failureOf(result), std::get<APIFailure>(c.expected));
        }
    }
}

TEST_F(AccountAPITest, DeletionsHeedOnlyTheStatus)
{
    struct Case {
        int status;
        QByteArray body;
        std::optional<APIFailure> failure;
    };
    const QList<Case> cases{
        {200, "not even JSON", std::nullopt},
        {204, "", std::nullopt},
        {401, "", APIFailure::of(Kind::unauthorized)},
        {403, R"({"error":"gone"})", APIFailure::rejected(403, QString("gone"))},
        {429, "", APIFailure::of(Kind::rateLimited)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        answer("/v1/device", c.status, c.body);
        answer("/v1/account", c.status, c.body);
        EXPECT_EQ(failureOf(run(api().deleteDevice(token))), c.failure);
        EXPECT_EQ(failureOf(run(api().deleteAccount(token))), c.failure);
    }
}

TEST_F(AccountAPITest, A401IsUnauthorizedOnEveryOperation)
{
    for (const QString path : {"/v1/session", "/v1/account", "/v1/link/start", "/v1/reauth/start", "/v1/link/finish",
                               "/v1/device"})
        answer(path, 401, R"({"error":"invalid_code"})");
    const AccountAPI client = api();
    const std::optional<APIFailure> unauthorized = APIFailure::of(Kind::unauthorized);
    EXPECT_EQ(failureOf(run(client.createSession("c", "v", "n", "h", 2, false))), unauthorized);
    EXPECT_EQ(failureOf(run(client.account(token))), unauthorized);
    EXPECT_EQ(failureOf(run(client.startLink(token, AccountProvider::apple, "c", "s", std::nullopt))), unauthorized);
    EXPECT_EQ(failureOf(run(client.startReauth(token, AccountProvider::apple, "c", "s"))), unauthorized);
    EXPECT_EQ(failureOf(run(client.finishLink(token, "c", "v"))), unauthorized);
    EXPECT_EQ(failureOf(run(client.deleteDevice(token))), unauthorized);
    answer("/v1/account", 401, "");
    EXPECT_EQ(failureOf(run(client.deleteAccount(token))), unauthorized);
}

// A request that does not complete is told in the app's words, naming the service's host: offline,
// a service that does not answer, one that answers too slowly, one whose certificate is not trusted.
TEST_F(AccountAPITest, TransportFailuresAreWholeSentencesNamingTheHost)
{
    // A port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    AccountAPI::Options options;
    options.tls = server.tlsConfiguration();
    const auto refused =
        run(AccountAPI(QUrl(QString("https://127.0.0.1:%1/").arg(port)), session, accountHost, options).account(token));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, Kind::network);
    EXPECT_EQ(refused.error().message, "127.0.0.1 isn't answering. Try again in a few minutes.");

    // No name service answers for the host, as offline.
    const auto offline = run(AccountAPI(QUrl("https://account.invalid/"), session, accountHost, options).account(token));
    ASSERT_FALSE(offline.ok());
    EXPECT_EQ(offline.error().kind, Kind::network);
    EXPECT_EQ(offline.error().message,
              "account.invalid can't be reached. Check that this computer is connected to the internet, then try again.");

    // A server that takes the request and never answers: the shortened time-out ends the wait.
    ServedFile silent;
    silent.silent = true;
    server.serve("/v1/account", silent);
    options.timeout = std::chrono::milliseconds(300);
    const auto stalled = run(AccountAPI(server.url("/"), session, accountHost, options).account(token));
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.error().kind, Kind::network);
    EXPECT_EQ(stalled.error().message, "127.0.0.1 took too long to answer. Try again in a few minutes.");
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(AccountAPITest, NothingReachesAServerOfAnUnknownAuthority)
{
    answer("/v1/session", 200, R"({"userId":"u","deviceId":"d","deviceToken":"t"})");
    // The system's authorities alone: the test authority is not among them.
    const auto result = run(AccountAPI(server.url("/"), session, accountHost).createSession("c", "v", "n", "h", 2, false));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::network);
    EXPECT_EQ(result.error().message, "The connection to 127.0.0.1 couldn't be made secure, so nothing was sent. Check "
                                      "that this computer's date and time are right, then try again.");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountAPITest, SendsNothingToAnInsecureBase)
{
    const auto result =
        run(AccountAPI(QUrl("http://account.example.com/"), session, accountHost).deleteDevice(token));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::network);
    EXPECT_TRUE(result.error().message.contains("isn't secure"));
}

TEST_F(AccountAPITest, KeepsThePathOfTheBase)
{
    answer("/api/v1/device", 204, "");
    AccountAPI::Options options;
    options.tls = server.tlsConfiguration();
    ASSERT_TRUE(run(AccountAPI(server.url("/api"), session, accountHost, options).deleteDevice(token)).ok());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/api/v1/device");
}

TEST(AccountProfile, RoundTripsAsJsonWithAbsentOptionalsLeftOut)
{
    const AccountAPI::Profile whole{"u1", "a@example.com", "Anna", {{"google", "a@example.com", "example.com"}}};
    const AccountAPI::Profile bare{"u2", std::nullopt, std::nullopt, {{"apple", std::nullopt, std::nullopt}}};
    EXPECT_EQ(AccountAPI::Profile::fromJson(whole.toJson()), whole);
    EXPECT_EQ(AccountAPI::Profile::fromJson(bare.toJson()), bare);
    EXPECT_EQ(bare.toJson(), (QJsonObject{{"userId", "u2"}, {"identities", QJsonArray{QJsonObject{{"provider", "apple"}}}}}));
}

} // namespace
