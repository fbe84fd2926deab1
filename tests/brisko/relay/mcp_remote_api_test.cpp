#include "brisko/relay/mcp_remote_api.h"

#include "https_server.h"
#include "relay_test_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace brisko;
using testsupport::HttpsServer;
using testsupport::ServedFile;
using APIFailure = MCPRemoteAPI::Failure;
using Kind = APIFailure::Kind;
using App = MCPRemoteAPI::ConnectedApp;

namespace {

const QString token = "tok-123/abc+=";
const QString grants = "/v1/device/grants";

QDateTime utc(int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(2026, 3, 1), QTime(hour, minute, second, ms), QTimeZone::utc());
}

class RemoteAPI : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
    }

    MCPRemoteAPI api(const QString& basePath = "/", MCPRemoteAPI::Options options = {}) const
    {
        if (options.tls == QSslConfiguration::defaultConfiguration())
            options.tls = server.tlsConfiguration();
        return MCPRemoteAPI(server.url(basePath), session, options);
    }

    // Starts the call and runs the event loop until it answers.
    template <typename T>
    Result<T, APIFailure> wait(const std::function<void(MCPRemoteAPI::Done<T>)>& call)
    {
        std::optional<Result<T, APIFailure>> outcome;
        call([&](Result<T, APIFailure> result) { outcome.emplace(std::move(result)); });
        QDeadlineTimer deadline(20000);
        while (!outcome && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!outcome)
            return fail(APIFailure::network("the test gave up waiting"));
        return std::move(*outcome);
    }

    Result<QList<App>, APIFailure> list(const MCPRemoteAPI& a)
    {
        return wait<QList<App>>([&](auto done) { a.connectedApps(token, done); });
    }
    Result<QList<App>, APIFailure> list() { return list(api()); }
    Result<std::monostate, APIFailure> revoke(const QString& id)
    {
        return wait<std::monostate>([&](auto done) { api().revoke(id, token, done); });
    }
    Result<int, APIFailure> revokeAll()
    {
        return wait<int>([&](auto done) { api().revokeAll(token, done); });
    }

    void answer(const QString& path, int status, const QByteArray& body)
    {
        ServedFile file;
        file.status = status;
        if (status == 200)
            file.body = body;
        else
            file.statusBody = body;
        server.serve(path, file);
    }

    HttpsServer server;
    mutable QNetworkAccessManager session;
};

} // namespace

TEST_F(RemoteAPI, SendsTheThreeRequestsWithTheBearerTokenOnly)
{
    answer(grants, 200, "[]");
    answer(grants + "/g-1_A", 200, "");
    ASSERT_TRUE(list().ok());
    ASSERT_TRUE(revoke("g-1_A").ok());
    answer(grants, 200, R"({"revoked":2})");
    ASSERT_EQ(revokeAll().value(), 2);
    // A base with a path of its own keeps it, with or without its last slash.
    answer("/relay" + grants, 200, "[]");
    ASSERT_TRUE(list(api("/relay")).ok());
    ASSERT_TRUE(list(api("/relay/")).ok());

    const QList<std::pair<QByteArray, QString>> expected{
        {"GET", grants}, {"DELETE", grants + "/g-1_A"}, {"DELETE", grants},
        {"GET", "/relay" + grants}, {"GET", "/relay" + grants},
    };
    ASSERT_EQ(server.requests().size(), expected.size());
    // Qt Network adds these on its own; nothing else is set but the token.
    const QList<QByteArray> added{"Host", "Connection", "Accept-Encoding", "Accept-Language", "User-Agent"};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const testsupport::ServedRequest& request = server.requests()[i];
        EXPECT_EQ(request.method, expected[i].first) << i;
        EXPECT_EQ(request.path, expected[i].second) << i;
        int authorizations = 0;
        for (const auto& [name, value] : request.headers) {
            if (name.compare("Authorization", Qt::CaseInsensitive) == 0) {
                ++authorizations;
                EXPECT_EQ(value, "Bearer " + token.toUtf8());
            } else {
                EXPECT_TRUE(added.contains(name)) << "header " << name.constData() << ": " << value.constData();
            }
        }
        EXPECT_EQ(authorizations, 1) << i;
    }
}

TEST_F(RemoteAPI, MapsTheStatus)
{
    struct Case {
        int status;
        QByteArray body;
        APIFailure failure;
    };
    const QList<Case> cases{
        {401, R"({"error":"rate_limited"})", APIFailure::of(Kind::unauthorized)},
        {401, "", APIFailure::of(Kind::unauthorized)},
        {404, "", APIFailure::of(Kind::notFound)},
        {429, R"({"error":"slow_down"})", APIFailure::of(Kind::rateLimited)},
        {403, "", APIFailure::rejected(403, std::nullopt)},
        {500, R"({"error":"server_down"})", APIFailure::rejected(500, QString("server_down"))},
        {500, R"({"error":""})", APIFailure::rejected(500, QString(""))},
        {500, R"({"error":5})", APIFailure::rejected(500, std::nullopt)},
        {500, "Internal trouble", APIFailure::rejected(500, std::nullopt)},
        {503, R"(["error"])", APIFailure::rejected(503, std::nullopt)},
    };
    for (const Case& c : cases) {
        answer(grants, c.status, c.body);
        const auto result = list();
        ASSERT_FALSE(result.ok()) << c.status << " " << c.body.constData();
        EXPECT_EQ(result.error(), c.failure) << c.status << " " << c.body.constData();
    }
}

TEST_F(RemoteAPI, ReadsTheListOfConnectedAppsWholeOrNotAtAll)
{
    const QByteArray first = R"({"id":"g1","clientName":"Claude","host":"claude.ai","pairedAt":"2026-03-01T09:30:00Z",
                                 "lastUsedAt":"2026-03-01T10:00:00.250Z","other":1})";
    const QByteArray second = R"({"id":"g2","clientName":"Cursor","host":"localhost","pairedAt":"2026-03-01T11:00:00+01:00",
                                  "lastUsedAt":null})";
    const QByteArray third = R"({"id":"g3","clientName":"Codex","host":"h","pairedAt":"2026-03-01T09:30:00.5Z"})";
    const App firstApp{"g1", "Claude", "claude.ai", utc(9, 30, 0), utc(10, 0, 0, 250)};
    const App secondApp{"g2", "Cursor", "localhost", utc(10, 0, 0), std::nullopt};
    const App thirdApp{"g3", "Codex", "h", utc(9, 30, 0, 500), std::nullopt};

    answer(grants, 200, "[]");
    EXPECT_EQ(list().value(), QList<App>{});
    answer(grants, 200, "[" + first + "," + second + "," + third + "]");
    EXPECT_EQ(list().value(), (QList<App>{firstApp, secondApp, thirdApp}));

    const QList<QByteArray> spoiled{
        R"({"id":"g4","clientName":"X","host":"h"})",                                           // no pairedAt
        R"({"id":"g4","clientName":"X","host":"h","pairedAt":"2026-03-01"})",                   // a date without a time
        R"({"id":"g4","clientName":"X","host":"h","pairedAt":"2026-03-01 09:30:00Z"})",         // a space for the T
        R"({"id":"g4","clientName":"X","host":"h","pairedAt":1772357400})",                     // a number
        R"({"id":"g4","clientName":"X","host":"h","pairedAt":"2026-03-01T09:30:00Z","lastUsedAt":"yesterday"})",
        R"({"id":4,"clientName":"X","host":"h","pairedAt":"2026-03-01T09:30:00Z"})",
        R"({"id":"g4","host":"h","pairedAt":"2026-03-01T09:30:00Z"})",
        R"("g4")",
    };
    for (const QByteArray& element : spoiled) {
        answer(grants, 200, "[" + first + "," + element + "]");
        const auto result = list();
        ASSERT_FALSE(result.ok()) << element.constData();
        EXPECT_EQ(result.error(), APIFailure::of(Kind::invalidResponse)) << element.constData();
    }
    for (const QByteArray& body : {QByteArray(R"({"grants":[]})"), QByteArray("not json"), QByteArray("")}) {
        answer(grants, 200, body);
        EXPECT_EQ(list().error(), APIFailure::of(Kind::invalidResponse)) << body.constData();
    }
}

TEST_F(RemoteAPI, RevokesAllOnlyWithACountInTheAnswer)
{
    answer(grants, 200, R"({"revoked":0})");
    EXPECT_EQ(revokeAll().value(), 0);
    struct Case {
        int status;
        QByteArray body;
    };
    const QList<Case> cases{
        {204, ""}, {200, R"({"revoked":"3"})"}, {200, R"({"revoked":2.5})"}, {200, R"({"count":3})"},
        {200, "[3]"}, {200, "3"},
    };
    for (const Case& c : cases) {
        answer(grants, c.status, c.body);
        const auto result = revokeAll();
        ASSERT_FALSE(result.ok()) << c.status << " " << c.body.constData();
        EXPECT_EQ(result.error(), APIFailure::of(Kind::invalidResponse)) << c.body.constData();
    }
}

TEST_F(RemoteAPI, RevokesOneWhateverTheAnswersBody)
{
    answer(grants + "/Ab-_09", 204, "");
    EXPECT_TRUE(revoke("Ab-_09").ok());
    answer(grants + "/Ab-_09", 200, "not json");
    EXPECT_TRUE(revoke("Ab-_09").ok());
    answer(grants + "/gone", 404, "");
    EXPECT_EQ(revoke("gone").error(), APIFailure::of(Kind::notFound));
}

TEST_F(RemoteAPI, RefusesGrantIdsThatCouldChangeThePathWithoutARequest)
{
    for (const QString& id : {QString(""), QString("a/b"), QString("a.b"), QString("a b"), QString("\u00E9"),
                              QString(".."), QString("a%2Fb"), QString("a?b")}) {
        const auto result = revoke(id);
        ASSERT_FALSE(result.ok()) << qPrintable(id);
        EXPECT_EQ(result.error(), APIFailure::of(Kind::notFound)) << qPrintable(id);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RemoteAPI, AServerThatNeverAnswersTimesOut)
{
    ServedFile silent;
    silent.silent = true;
    server.serve(grants, silent);
    MCPRemoteAPI::Options options;
    options.timeout = std::chrono::milliseconds(300);
    const auto result = list(api("/", options));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::network);
    EXPECT_FALSE(result.error().message.isEmpty());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(RemoteAPI, RefusesACertificateFromAnUntrustedAuthority)
{
    answer(grants, 200, "[]");
    MCPRemoteAPI untrusted(server.url("/"), session); // the system's authorities only
    const auto result = list(untrusted);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, Kind::network);
    EXPECT_FALSE(result.error().message.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RemoteAPI, SendsNothingToAPlainHttpAddressOfAnotherHost)
{
    // A listener on loopback that 0.0.0.0 reaches too: a request that went out would connect to it.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] { ++connections; });
    const QUrl base(QString("http://0.0.0.0:%1/").arg(listener.serverPort()));
    const MCPRemoteAPI plain(base, session);

    const auto listed = wait<QList<App>>([&](auto done) { plain.connectedApps(token, done); });
    const auto revoked = wait<std::monostate>([&](auto done) { plain.revoke("g1", token, done); });
    const auto all = wait<int>([&](auto done) { plain.revokeAll(token, done); });
    for (const APIFailure& failure : {listed.error(), revoked.error(), all.error()}) {
        EXPECT_EQ(failure.kind, Kind::network);
        EXPECT_EQ(failure.message, "The relay address http://0.0.0.0:" + QString::number(listener.serverPort())
                                       + "/ isn't secure, so nothing was sent to it. Only https addresses are used.");
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(connections, 0);
}
