#pragma once
// The MCP page over the real MCP hub: a meeting store file in the test's private root, the private
// keyring holding the allowed apps under a test service, the real local socket server, and the relay
// and account pointed at a closed loopback port. The question for a new local app is answered by the
// test; the page's own questions go to scripted dialogs.

#include "nalto/ui/settings/settings_mcp_page.h"

#include "brisko/account/web_authenticator.h"
#include "brisko/relay/mcp_remote_account.h"
#include "nalto/ui/kit/dialogs.h"
#include "meeting_library.h"
#include "nalto/files/data_directory.h"
#include "nalto/mcp/mcp_service.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "services.h"
#include "test_env.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace mcppage {

using Client = MCPService::Client;
using nalto::ui::SettingsMCPPage;

// The page asks nothing of these; they refuse.
class NoDialogs : public nalto::ui::Dialogs {
public:
    void confirm(const nalto::ui::DialogText&, std::function<void(bool)> answer) override { answer(false); }
    void prompt(const nalto::ui::PromptText&, std::function<void(std::optional<QString>)> answer) override
    {
        answer(std::nullopt);
    }
};

// The keyring's default collection locked, and unlocked with the login password, as the desktop does.
inline bool lockKeyring()
{
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "page-lock");
    QDBusMessage read = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "ReadAlias");
    read << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> alias = bus.call(read);
    if (!alias.isValid() || alias.value().path() == "/")
        return false;
    QDBusMessage lock = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(QList<QDBusObjectPath>{alias.value()});
    return bus.call(lock).type() != QDBusMessage::ErrorMessage;
}

inline bool unlockKeyring()
{
    const QString script = QStringLiteral(R"(
import dbus
bus = dbus.SessionBus()
service = bus.get_object("org.freedesktop.secrets", "/org/freedesktop/secrets")
collection = dbus.Interface(service, "org.freedesktop.Secret.Service").ReadAlias("default")
_, session = service.OpenSession("plain", dbus.String("", variant_level=1), dbus_interface="org.freedesktop.Secret.Service")
dbus.Interface(service, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface").UnlockWithMasterPassword(
    collection, (session, dbus.ByteArray(b""), dbus.ByteArray(b"test-password"), "text/plain"))
)");
    QString output;
    return testsupport::runCommand("/usr/bin/python3", {"-c", script}, &output) == 0;
}

inline const QString approvalsService = QStringLiteral("app.nalto.test.settings-mcp");

class PageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        brisko::Keychain(approvalsService).remove(LocalClientApprovals::account);
        relay = {QUrl("http://127.0.0.1:9/"), "relay.example.com", "nalto.relay.v1", "nalto.mcp", approvalsService,
                 "nalto.remote", std::nullopt};
        brisko::MCPRemoteAccount(relay, *defaults).clear();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(DataDirectory::storeURL() + QLatin1String(suffix));
        QFile::remove(DataDirectory::url("mcp.sock"));
        library = mcptest::MeetingLibrary::open(DataDirectory::storeURL());
    }
    void TearDown() override
    {
        page.reset();
        hub.reset();
        if (testsupport::keyring().ready && !unlockKeyring())
            ADD_FAILURE() << "the keyring could not be unlocked again";
        if (testsupport::keyring().ready)
            brisko::Keychain(approvalsService).remove(LocalClientApprovals::account);
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished();
        }
    }

    MCPService& makeHub()
    {
        page.reset();
        hub.reset();
        MCPService::Setup setup =
            MCPService::appSetup(library->store(), library->container(), nullptr, *defaults, authenticator, network);
        setup.question = [](const QString&, const QString&, std::function<void(bool)> answer) { answer(true); };
        setup.approvalsService = approvalsService;
        setup.relay = relay;
        setup.relayTexts = brisko::RelayTexts::from(setup.server, relay);
        setup.account = brisko::AccountIdentity{relay, relay.baseURL, "nalto", "S4ltS4ltS4ltS4ltS4ltS4ltS4ltS4lt", "Nalto"};
        hub = std::make_unique<MCPService>(std::move(setup));
        return *hub;
    }

    SettingsMCPPage& makePage()
    {
        if (!hub)
            makeHub();
        page = std::make_unique<SettingsMCPPage>(*hub, dialogs);
        page->resize(600, 900);
        page->show();
        QCoreApplication::processEvents();
        return *page;
    }

    // Allows a local app as the hub does after the user said yes.
    void allow(const Client& client)
    {
        bool done = false;
        hub->approve(client, true, [&](bool) { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    }

    // Another process serves the app's socket, so the hub cannot start its own.
    void occupySocket()
    {
        other.start("/usr/bin/python3",
                    {"-c", "import socket,sys,time\ns=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\ns.listen(8)\n"
                           "print('ready',flush=True)\ntime.sleep(120)",
                     DataDirectory::url("mcp.sock")});
        ASSERT_TRUE(other.waitForReadyRead(10000));
    }

    std::unique_ptr<platform::UserDefaults> defaults =
        std::make_unique<platform::UserDefaults>(testsupport::freshDir() + "/Nalto.conf");
    brisko::DesktopWebAuthenticator authenticator{[](const QUrl&) { return true; }, platform::clock::systemClock()};
    QNetworkAccessManager network;
    brisko::RelayIdentity relay;
    std::unique_ptr<mcptest::MeetingLibrary> library;
    NoDialogs dialogs;
    std::unique_ptr<MCPService> hub;
    std::unique_ptr<SettingsMCPPage> page;
    QProcess other;
};

} // namespace mcppage
