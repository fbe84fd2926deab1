#pragma once
// The account session over real parts: the fake account service (HTTPS on loopback, replies scripted
// per path), the private keyring, a settings file of its own and the desktop authenticator, whose
// browser only records the pages it was asked to open. Shared by the session's tests and the views
// that work through a session.

#include "brisko/account/account_session.h"

#include "https_server.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"
#include "task_wait.h"
#include "test_env.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrlQuery>
#include <QTimeZone>
#include <gtest/gtest.h>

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

namespace accounttest {

using namespace brisko;
using testsupport::HttpsServer;
using testsupport::ServedFile;
using testsupport::ServedRequest;
using APIFailure = AccountAPI::Failure;
using Kind = AccountFailure::Kind;
using Registration = MCPRemoteAPI::Registration;

inline const QString salt = "S4ltS4ltS4ltS4ltS4ltS4ltS4ltS4lt";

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

inline QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QByteArray registration(const QString& user, const QString& device, const QString& token, int discarded = 0)
{
    return json({{"userId", user}, {"deviceId", device}, {"deviceToken", token}, {"discarded", discarded}});
}

inline QByteArray accountReply(const QString& user, const QString& name)
{
    return json({{"userId", user},
                 {"name", name},
                 {"identities", QJsonArray{QJsonObject{{"provider", "google"}}}},
                 {"device", QJsonObject{{"deviceId", "d"}, {"name", "Laptop"}}}});
}

inline AccountAPI::Profile profileOf(const QString& user, const QString& name)
{
    return {user, std::nullopt, name, {{"google", std::nullopt, std::nullopt}}};
}

// A session over the fake account service, the private keyring, a settings file of its own and the
// desktop authenticator whose browser only records the pages it was asked to open.
class AccountSessionFixture : public ::testing::Test {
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
            const QJsonObject reauth = body.value("reauth").toObject();
            for (const char* key : {"code", "code_verifier", "state", "code_challenge"})
                if (body.contains(key)) {
                    secrets << body.value(key).toString();
                }
            for (const char* key : {"code", "verifier"})
                if (reauth.contains(key)) {
                    secrets << reauth.value(key).toString();
                }
            // A sign-in page fetched by a browser carries the state and the challenge in its query.
            const QUrlQuery query(QUrl(request.path).query());
            for (const char* key : {"state", "code_challenge"})
                secrets << query.queryItemValue(key);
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

    // Runs the event loop until the browser step waits; false when it never does.
    bool browserWaits()
    {
        QDeadlineTimer deadline(std::chrono::seconds(20));
        while (!authenticator.isWaiting() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return authenticator.isWaiting();
    }

    // Ends the waiting browser step of a link or a re-authentication (`host`) with these query items
    // and the state the app sent with the last start of that step.
    bool deliverTo(const QString& host, const QString& items)
    {
        QString state;
        for (const ServedRequest& request : server.requests())
            if (request.path == "/v1/" + host + "/start")
                state = QJsonDocument::fromJson(request.body).object().value("state").toString();
        return authenticator.deliver("nalto://" + host + "?" + items + "&state=" + state);
    }

    // The JSON body of the last request to `path`.
    QJsonObject lastBody(const QString& path) const
    {
        QJsonObject body;
        for (const ServedRequest& request : server.requests())
            if (request.path == path)
                body = QJsonDocument::fromJson(request.body).object();
        return body;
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

} // namespace accounttest
