#pragma once
// The remote connector section over the real relay client: the device API of the stand-in relay served
// by the loopback HTTPS server (or the WebSocket relay on loopback, for the link's phases), the private
// keyring holding this computer's device token (or not), a settings file of its own and a clock the
// test moves by hand. The questions are answered by the test; the file dialog gives the test's path.

#include "nalto/ui/settings/mcp_connector_view.h"

#include "brisko/relay/mcp_remote_client.h"
#include "https_server.h"
#include "manual_clock.h"
#include "platform/defaults/user_defaults.h"
#include "brisko/core/keychain.h"
#include "relay_server.h"
#include "queued_work.h"
#include "relay_test_app.h"
#include "services.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace connectortest {

using App = brisko::MCPRemoteAPI::ConnectedApp;
using Phase = brisko::MCPRemoteSession::Phase;
using PhaseKind = Phase::Kind;
using nalto::ui::MCPConnectorView;

inline const QString grants = QStringLiteral("/v1/device/grants");

// Answers each question with `answer` and keeps what was asked; the file dialog gives `savePath`.
class ScriptedDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText& text, std::function<void(bool)> reply) override
    {
        asked << text;
        reply(answer);
    }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> reply) override
    {
        reply(std::nullopt);
    }
    void saveLocation(const nalto::ui::SaveRequest& request,
                      std::function<void(std::optional<QString>)> reply) override
    {
        saves << request;
        reply(savePath);
    }
    bool answer = true;
    std::optional<QString> savePath;
    QList<nalto::ui::DialogText> asked;
    QList<nalto::ui::SaveRequest> saves;
};

inline QJsonObject grant(const QString& id, const QString& clientName, const QString& host, const QString& pairedAt,
                         const std::optional<QString>& lastUsedAt = std::nullopt)
{
    QJsonObject object{{"id", id}, {"clientName", clientName}, {"host", host}, {"pairedAt", pairedAt}};
    if (lastUsedAt)
        object.insert("lastUsedAt", *lastUsedAt);
    return object;
}

inline QByteArray list(const QList<QJsonObject>& apps)
{
    QJsonArray array;
    for (const QJsonObject& app : apps)
        array.append(app);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

class ConnectorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        QString message;
        ASSERT_TRUE(api.start(&message)) << qPrintable(message);
        // GET lists the grants, DELETE revokes them all; a single grant has a path of its own.
        api.serve(grants, testsupport::ServedFile{});
        api.file(grants).onRequest = [this](const testsupport::ServedRequest& request, testsupport::ServedFile& file) {
            file.body = request.method == "DELETE" ? revokeAllBody : listBody;
        };
        useBase(api.url("/"), api.tlsConfiguration());
    }

    void TearDown() override
    {
        view.reset();
        client.reset();
    }

    // The relay's base address: the device API's server, or the WebSocket relay.
    void useBase(const QUrl& base, const QSslConfiguration& clientTls)
    {
        identity = relaytest::relayIdentity(base);
        tls = clientTls;
        brisko::Keychain(identity.keychainService).remove(identity.deviceTokenAccount());
    }

    brisko::MCPRemoteAccount account()
    {
        return brisko::MCPRemoteAccount(identity, defaults, std::nullopt, [] { return QStringLiteral("Test Desk"); });
    }

    void signIn(bool enabled = false)
    {
        ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
        account().setEnabled(enabled);
    }

    // The client as the MCP hub keeps it: the link follows the switch.
    brisko::MCPRemoteClient& makeClient()
    {
        brisko::MCPRemoteClient::Options options;
        options.tls = tls;
        options.clock = &clock;
        options.random = [] { return 0.0; };
        options.wakeWatch = [](std::function<void()>) { return std::unique_ptr<QObject>(); };
        options.networkWatch = [](std::function<void()>) { return std::unique_ptr<QObject>(); };
        client = std::make_unique<brisko::MCPRemoteClient>(relaytest::server(), identity, account(), options);
        client->configure(
            [](const QByteArray&, brisko::MCPRemoteCalls::Reply reply) {
                reply(R"({"jsonrpc":"2.0","id":1,"result":{}})");
            },
            [](const QString&) {}, [this] { client->setEnabled(client->isEnabled()); });
        client->setEnabled(client->isEnabled());
        return *client;
    }

    // The section in a window of its own, shown.
    MCPConnectorView& showView(std::optional<QString> relayNotice = std::nullopt)
    {
        if (!client)
            makeClient();
        nalto::ui::MCPConnectorEnvironment environment;
        environment.notificationsDenied = [this] { return deniedBy ? deniedBy() : false; };
        environment.openNotificationSettings = [this] { ++settingsOpened; };
        environment.versionLabel = [this] { return version; };
        environment.addresses = ClaudePlugin::Addresses::app(defaults);
        environment.reveal = [this](const QString& path) { revealed << path; };
        environment.locale = icu::Locale("en_US");
        environment.now = [] { return QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC); };
        view = std::make_unique<MCPConnectorView>(*client, std::move(relayNotice), dialogs, environment);
        view->resize(640, 700);
        view->show();
        return *view;
    }

    static bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

    // Lets the device API requests and what their answers set off run out: the event loop runs until
    // the client has handed every answer to its caller and the work queued meanwhile has run and sent
    // nothing more. False when that does not come about in time.
    [[nodiscard]] bool settle()
    {
        do {
            if (!until([this] { return client->requestsInFlight() == 0; }) || !testsupport::runQueuedWork())
                return false;
        } while (client->requestsInFlight() != 0);
        return true;
    }

    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(view.get()); }

    qsizetype requestsFor(const QByteArray& method, const QString& path) const
    {
        qsizetype count = 0;
        for (const testsupport::ServedRequest& request : api.requests())
            count += request.method == method && request.path == path;
        return count;
    }

    // The list loaded and shown.
    bool loaded() { return until([this] { return view->apps().has_value() || view->appsError().has_value(); }); }

    testsupport::HttpsServer api;
    QByteArray listBody = "[]";
    QByteArray revokeAllBody = R"({"revoked":0})";
    platform::UserDefaults defaults{testsupport::freshDir() + "/Nalto.conf"};
    brisko::RelayIdentity identity;
    QSslConfiguration tls;
    testsupport::ManualClock clock{QDateTime::fromSecsSinceEpoch(1800000000)};
    std::unique_ptr<brisko::MCPRemoteClient> client;
    ScriptedDialogs dialogs;
    std::function<bool()> deniedBy; // whether notices can show, asked each time; none: they can
    int settingsOpened = 0;
    std::optional<QString> version;
    QStringList revealed;
    std::unique_ptr<MCPConnectorView> view;
};

} // namespace connectortest
