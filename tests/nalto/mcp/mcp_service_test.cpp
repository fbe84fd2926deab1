// The MCP hub with real parts: the private keyring, the local socket with the real `nalto --mcp`
// bridge as the peer, the meeting library in a store file, the stand-in relay and account service on
// loopback and the tests' notification server on the private bus.

#include "nalto/mcp/mcp_service.h"
#include "nalto/ui/kit/dialogs.h"

#include "brisko/account/web_authenticator.h"
#include "brisko/relay/mcp_remote_account.h"
#include "https_server.h"
#include "manual_clock.h"
#include "meeting_library.h"
#include "nalto/files/data_directory.h"
#include "notification_server.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "platform/keychain/secret_items.h"
#include "platform/notifications/notification_center.h"
#include "queued_work.h"
#include "relay_server.h"
#include "services.h"
#include "task_wait.h"
#include "test_env.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <memory>

using Client = MCPService::Client;
using testsupport::RelayServer;

namespace {

const QString nalto = QStringLiteral(NALTO_EXECUTABLE);
const QString approvalsService = QStringLiteral("app.nalto.test.hub");

bool waitUntil(const std::function<bool()>& condition, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QJsonObject parse(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object();
}

QString resultText(const QJsonObject& answer)
{
    return answer.value("result").toObject().value("content").toArray().at(0).toObject().value("text").toString();
}

QByteArray toolCall(int id, const QString& tool, const QJsonObject& arguments = {})
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                     {"id", id},
                                     {"method", "tools/call"},
                                     {"params", QJsonObject{{"name", tool}, {"arguments", arguments}}}})
        .toJson(QJsonDocument::Compact);
}

QString refusal(const QString& name)
{
    return "The Nalto user didn't allow " + name
           + " to read meetings. To allow it, quit Nalto and open it again, then answer Allow when Nalto asks.";
}

// The keyring's default collection, locked and unlocked as the desktop does (the screen lock, the
// login password).
QDBusObjectPath defaultCollection(QDBusConnection& bus)
{
    QDBusMessage read = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "ReadAlias");
    read << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> alias = bus.call(read);
    return alias.isValid() ? alias.value() : QDBusObjectPath("/");
}

bool lockKeyring()
{
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "hub-lock");
    const QDBusObjectPath collection = defaultCollection(bus);
    QDBusMessage lock = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(QList<QDBusObjectPath>{collection});
    return collection.path() != "/" && bus.call(lock).type() != QDBusMessage::ErrorMessage;
}

// gnome-keyring's own unlock with the login password, which needs no prompter.
bool unlockKeyring()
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

// The allowed apps as the keyring holds them now.
QList<Client> storedApprovals()
{
    const auto read = LocalClientApprovals::load(brisko::Keychain(approvalsService));
    EXPECT_TRUE(read.ok());
    return read.ok() ? read.value().clients : QList<Client>{};
}

// A running `nalto --mcp` bridge with its request lines written.
struct Bridge {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    // `launcher`: a program that starts the bridge as its child, so it is the AI app the hub sees.
    explicit Bridge(const QList<QByteArray>& lines, const QString& launcher = {})
    {
        if (launcher.isEmpty())
            process->start(nalto, {"--mcp"});
        else
            process->start(launcher, {"60", nalto, "--mcp"});
        for (const QByteArray& line : lines)
            process->write(line + "\n");
        process->closeWriteChannel();
    }
    bool finished(int ms = 60000)
    {
        return waitUntil([this] { return process->state() == QProcess::NotRunning; }, ms);
    }
    QList<QJsonObject> answers()
    {
        QList<QJsonObject> out;
        for (const QByteArray& line : process->readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                out << parse(line);
        return out;
    }
};

// The hub's network access: counts each request the moment it is made, before any of it reaches a
// server.
class CountingNetwork : public QNetworkAccessManager {
public:
    int made = 0;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* body) override
    {
        ++made;
        return QNetworkAccessManager::createRequest(operation, request, body);
    }
};

class Hub : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        brisko::Keychain(approvalsService).remove(LocalClientApprovals::account);
        relayIdentity = {QUrl("http://127.0.0.1:9/"), "relay.example.com", "nalto.relay.v1", "nalto.mcp",
                         approvalsService, "nalto.remote", std::nullopt};
        brisko::MCPRemoteAccount(relayIdentity, defaults).clear();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(DataDirectory::storeURL() + QLatin1String(suffix));
        library = mcptest::MeetingLibrary::open(DataDirectory::storeURL());
        library->add(mcptest::MeetingLibrary::standard());
        // The bridges the tests start are children of this test program: it is the AI app they find.
        QProcess child;
        child.start("sleep", {"30"});
        child.waitForStarted();
        launcher = brisko::MCPPeer::Client::launcher(static_cast<pid_t>(child.processId()));
        child.kill();
        child.waitForFinished();
    }

    void TearDown() override
    {
        hub.reset();
        if (!testsupport::keyring().ready)
            return;
        if (!unlockKeyring())
            ADD_FAILURE() << "the keyring could not be unlocked again";
        brisko::Keychain(approvalsService).remove(LocalClientApprovals::account);
        brisko::MCPRemoteAccount(relayIdentity, defaults).clear();
    }

    MCPService::Setup setup()
    {
        MCPService::Setup s = MCPService::appSetup(library->store(), library->container(), nullptr, defaults, authenticator, network);
        s.question = [this](const QString& name, const QString& path, std::function<void(bool)> answer) {
            questions << name + " at " + path;
            if (autoAnswer)
                answer(*autoAnswer);
            else
                answers << std::move(answer);
        };
        s.peer = brisko::MCPPeerOptions{nalto, false};
        s.approvalsService = approvalsService;
        s.relay = relayIdentity;
        s.relayTexts = brisko::RelayTexts::from(s.server, relayIdentity);
        s.account = brisko::AccountIdentity{relayIdentity, relayIdentity.baseURL, "nalto", "S4ltS4ltS4ltS4ltS4ltS4ltS4ltS4lt",
                                            "Nalto"};
        s.remote.tls = RelayServer::clientTls();
        s.accountOptions.api.tls = testsupport::HttpsServer::clientTls();
        s.accountOptions.hardwareHash = [] { return std::optional<QString>("hardware-hash"); };
        return s;
    }

    MCPService& make()
    {
        hub.reset();
        hub = std::make_unique<MCPService>(setup());
        return *hub;
    }
    MCPService& makeEnabled()
    {
        make();
        hub->setMcpEnabled(true);
        hub->refresh();
        EXPECT_TRUE(hub->isRunning()) << qPrintable(hub->startError().value_or(""));
        return *hub;
    }

    // One tools/call through the hub's local path, as from the given caller (none: not identified).
    QJsonObject local(const std::optional<Client>& client, const QString& tool = "list_meetings")
    {
        QByteArray answer;
        bool done = false;
        hub->handleLocal(toolCall(1, tool), client, [&](const QByteArray& reply) {
            answer = reply;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return parse(answer);
    }

    platform::UserDefaults defaults{testsupport::freshDir() + "/Nalto.conf"};
    QList<QUrl> pages; // what the browser was asked to open
    brisko::DesktopWebAuthenticator authenticator{[this](const QUrl& page) {
                                                      pages << page;
                                                      return true;
                                                  },
                                                  platform::clock::systemClock()};
    CountingNetwork network;
    brisko::RelayIdentity relayIdentity;
    std::unique_ptr<mcptest::MeetingLibrary> library;
    std::optional<Client> launcher;
    std::unique_ptr<MCPService> hub;

    std::optional<bool> autoAnswer = true;
    QStringList questions;
    QList<std::function<void(bool)>> answers;
};

} // namespace

TEST_F(Hub, TheLocalSocketFollowsTheSwitch)
{
    const QString socket = DataDirectory::url("mcp.sock");
    make();
    EXPECT_FALSE(hub->isRunning()) << "a fresh install has MCP off";
    EXPECT_FALSE(QFile::exists(socket));
    EXPECT_FALSE(hub->mcpCorrectionsEnabled());
    EXPECT_TRUE(hub->mcpAttachmentsEnabled());

    QSignalSpy running(hub.get(), &MCPService::isRunningChanged);
    hub->setMcpEnabled(true);
    EXPECT_FALSE(hub->isRunning()) << "the switch alone starts nothing; refresh applies it";
    hub->refresh();
    hub->refresh();
    EXPECT_TRUE(hub->isRunning());
    EXPECT_EQ(running.count(), 1);
    EXPECT_TRUE(QFile::exists(socket));

    Bridge bridge({toolCall(7, "list_meetings")});
    ASSERT_TRUE(bridge.finished());
    const QList<QJsonObject> got = bridge.answers();
    ASSERT_EQ(got.size(), 1);
    EXPECT_FALSE(got[0].value("result").toObject().value("isError").toBool()) << qPrintable(resultText(got[0]));
    EXPECT_TRUE(resultText(got[0]).contains(QStringLiteral("Caf\u00e9 Sync"))) << qPrintable(resultText(got[0]));

    hub->setMcpEnabled(false);
    hub->refresh();
    EXPECT_FALSE(hub->isRunning());
    EXPECT_EQ(running.count(), 2);
    EXPECT_FALSE(QFile::exists(socket));
    EXPECT_EQ(hub->startError(), std::nullopt);
    EXPECT_EQ(hub->relayNotice(), std::nullopt);

    Bridge off({toolCall(8, "list_meetings")});
    ASSERT_TRUE(off.finished());
    EXPECT_EQ(resultText(off.answers().value(0)), AppIdentities::server().notRunningMessage());
}

TEST_F(Hub, ASocketAnotherProcessServesIsAStartError)
{
    const QString socket = DataDirectory::url("mcp.sock");
    QFile::remove(socket);
    QProcess other;
    other.start("/usr/bin/python3",
                {"-c", "import socket,sys,time\ns=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\ns.listen(8)\n"
                       "print('ready',flush=True)\ntime.sleep(120)",
                 socket});
    ASSERT_TRUE(other.waitForReadyRead(10000));

    make();
    hub->setMcpEnabled(true);
    hub->refresh();
    EXPECT_FALSE(hub->isRunning());
    ASSERT_TRUE(hub->startError().has_value());
    const auto& entries = hub->activityLog().entries();
    ASSERT_FALSE(entries.isEmpty());
    const brisko::MCPActivityEntry& entry = entries.first();
    EXPECT_EQ(entry.transport, brisko::MCPActivityEntry::Transport::local);
    EXPECT_EQ(entry.kind, brisko::MCPActivityEntry::Kind(brisko::MCPActivityEntry::Connection{"Local socket not started"}));
    EXPECT_EQ(entry.outcome, brisko::MCPActivityEntry::Outcome(brisko::MCPActivityEntry::Failed{*hub->startError()}));
    EXPECT_FALSE(entry.client.has_value());

    hub->setMcpEnabled(false);
    hub->refresh();
    EXPECT_EQ(hub->startError(), std::nullopt);
    other.kill();
    other.waitForFinished();
}

TEST_F(Hub, TwoBridgesOfOneNewAppGetOneQuestionAndBothAnswers)
{
    ASSERT_TRUE(launcher.has_value());
    autoAnswer.reset();
    makeEnabled();
    Bridge first({toolCall(1, "list_meetings")});
    Bridge second({toolCall(2, "get_meeting", {{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}})});
    // Once the second bridge's call has joined the open question, it has had its chance to ask again.
    ASSERT_TRUE(waitUntil([&] { return hub->callsAwaitingAnswer() == 2; }));
    ASSERT_EQ(questions.size(), 1) << qPrintable(questions.join("; "));
    EXPECT_EQ(questions[0], launcher->name + " at " + launcher->path);
    EXPECT_EQ(first.process->state(), QProcess::Running);
    EXPECT_EQ(second.process->state(), QProcess::Running);

    answers.takeFirst()(true);
    ASSERT_TRUE(first.finished());
    ASSERT_TRUE(second.finished());
    EXPECT_FALSE(first.answers().value(0).value("result").toObject().value("isError").toBool(true));
    EXPECT_FALSE(second.answers().value(0).value("result").toObject().value("isError").toBool(true));
    EXPECT_EQ(hub->localClients(), QList<Client>{*launcher});

    // Every local call leaves one activity entry, with its tool.
    ASSERT_TRUE(waitUntil([&] { return hub->activityLog().entries().size() == 2; }));
    QStringList tools;
    for (const auto& entry : hub->activityLog().entries())
        tools << std::get<brisko::MCPActivityEntry::Call>(entry.kind).tool.value_or("-");
    tools.sort();
    EXPECT_EQ(tools, (QStringList{"get_meeting", "list_meetings"}));

    // Another process finds the app allowed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Client allowed = *launcher;
    EXPECT_EXIT(
        {
            const auto read = LocalClientApprovals::load(brisko::Keychain(approvalsService));
            std::exit(read.ok() && read.value().contains(allowed) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // A hub made afresh never asks about it again …
    makeEnabled();
    Bridge again({toolCall(3, "list_meetings")});
    ASSERT_TRUE(again.finished());
    EXPECT_EQ(questions.size(), 1);

    // … until the user removes it.
    hub->removeLocalClient(*launcher);
    EXPECT_TRUE(storedApprovals().isEmpty());
    autoAnswer = true;
    Bridge removed({toolCall(4, "list_meetings")});
    ASSERT_TRUE(removed.finished());
    EXPECT_EQ(questions.size(), 2);
}

// The question about a new app stays on screen while the user thinks: before the bridge gives up on the
// app (and would tell the AI app that Nalto is not running), the call is answered that Nalto waits for
// the user. The question stays open, and its answer counts for the app's next call.
TEST_F(Hub, ACallWaitingOnTheQuestionHearsThatNaltoWaitsForTheUser)
{
    ASSERT_TRUE(launcher.has_value());
    autoAnswer.reset();
    MCPService::Setup s = setup();
    s.questionWait = std::chrono::milliseconds(300);
    hub = std::make_unique<MCPService>(std::move(s));
    hub->setMcpEnabled(true);
    hub->refresh();
    ASSERT_TRUE(hub->isRunning());

    Bridge waiting({toolCall(1, "list_meetings")});
    ASSERT_TRUE(waiting.finished());
    const QList<QJsonObject> got = waiting.answers();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].value("id").toInt(), 1);
    EXPECT_TRUE(got[0].value("result").toObject().value("isError").toBool());
    EXPECT_EQ(resultText(got[0]), "Nalto is waiting for its user to answer whether " + launcher->name
                                      + " may read meetings. Answer Allow in Nalto, then try again.");
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(hub->activityLog().entries().isEmpty()) << "nothing is recorded for an app not allowed yet";

    // A second call meanwhile waits on the same question, and hears the same.
    Bridge again({toolCall(2, "list_meetings")});
    ASSERT_TRUE(again.finished());
    EXPECT_TRUE(resultText(again.answers().value(0)).startsWith("Nalto is waiting for its user"));
    EXPECT_EQ(questions.size(), 1);

    answers.takeFirst()(true);
    Bridge allowed({toolCall(3, "list_meetings")});
    ASSERT_TRUE(allowed.finished());
    const QJsonObject answer = allowed.answers().value(0);
    EXPECT_FALSE(answer.value("result").toObject().value("isError").toBool(true)) << qPrintable(resultText(answer));
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(hub->localClients(), QList<Client>{*launcher});
}

TEST_F(Hub, DontAllowRefusesAtOnceUntilTheHubIsMadeAgain)
{
    const Client chat{"com.example.Chat", "Chat", "/app/bin/chat"};
    autoAnswer = false;
    make();
    QJsonObject answer = local(chat);
    EXPECT_TRUE(answer.value("result").toObject().value("isError").toBool());
    EXPECT_EQ(resultText(answer), refusal("Chat"));
    answer = local(chat);
    EXPECT_EQ(resultText(answer), refusal("Chat"));
    EXPECT_EQ(questions.size(), 1) << "refused at once, without asking";
    EXPECT_TRUE(hub->activityLog().entries().isEmpty()) << "nothing is recorded for a refused app";
    EXPECT_TRUE(storedApprovals().isEmpty());

    make();
    autoAnswer = true;
    answer = local(chat);
    EXPECT_FALSE(answer.value("result").toObject().value("isError").toBool());
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(hub->activityLog().entries().size(), 1);
}

TEST_F(Hub, AnAppThatCannotBeToldApartIsAskedEveryTimeAndNeverStored)
{
    make();
    EXPECT_FALSE(local(std::nullopt).value("result").toObject().value("isError").toBool());
    EXPECT_FALSE(local(std::nullopt).value("result").toObject().value("isError").toBool());
    EXPECT_EQ(questions, (QStringList{"An unknown app at unknown", "An unknown app at unknown"}));
    EXPECT_TRUE(hub->localClients().isEmpty());
    EXPECT_TRUE(storedApprovals().isEmpty());

    autoAnswer = false;
    EXPECT_EQ(resultText(local(std::nullopt)), refusal("An unknown app"));
}

TEST_F(Hub, TheAppsQuestionShowsItsNameOnOneLineAndAStrayReturnRefuses)
{
    // An AI app named with a line break, a direction override and 200 more characters: a copy of
    // `timeout` under that name starts the bridge.
    const QString name = QStringLiteral("Chat\n\u202E") + QString(200, u'x');
    const QString launcherPath = testsupport::freshDir() + u'/' + name;
    ASSERT_TRUE(QFile::copy("/usr/bin/timeout", launcherPath));
    ASSERT_TRUE(QFile::setPermissions(launcherPath, QFile::ReadOwner | QFile::ExeOwner));

    nalto::ui::MessageBoxDialogs dialogs;
    MCPService::Setup s = setup();
    s.question = [&dialogs](const QString& app, const QString& path, std::function<void(bool)> answer) {
        nalto::ui::confirmMCPClientAccess(dialogs, app, path, std::move(answer));
    };
    hub = std::make_unique<MCPService>(std::move(s));
    hub->setMcpEnabled(true);
    hub->refresh();
    ASSERT_TRUE(hub->isRunning());

    Bridge bridge({toolCall(1, "list_meetings")}, launcherPath);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QMessageBox*>(window); found && found->isVisible())
                box = found;
        return box != nullptr;
    }));
    EXPECT_EQ(box->text(), QStringLiteral("Allow “Chat ") + QString(54, u'x') + QStringLiteral("…” to read your meetings?"));
    EXPECT_FALSE(box->text().contains(u'\n'));
    EXPECT_FALSE(box->text().contains(QChar(0x202E)));
    EXPECT_EQ(box->defaultButton()->text(), "Don't Allow");

    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(bridge.finished());
    EXPECT_EQ(resultText(bridge.answers().value(0)), refusal(name));
    EXPECT_TRUE(hub->localClients().isEmpty());
    EXPECT_TRUE(storedApprovals().isEmpty());
}

TEST_F(Hub, WithNobodyToAskANewAppIsRefused)
{
    MCPService::Setup s = setup();
    s.question = nullptr;
    hub = std::make_unique<MCPService>(std::move(s));
    // Nobody can answer Allow: the refusal says how the app is allowed without a question.
    EXPECT_EQ(resultText(local(Client{std::nullopt, "ai", "/usr/bin/ai"})),
              "The Nalto user didn't allow ai to read meetings. Nalto can't ask about new apps yet; to allow it, add "
              "it to Nalto's allowed apps in the keyring (the item \"mcp.localClients\").");
}

TEST_F(Hub, AKeyringLockedAtStartIsNeverSavedOverAndIsMergedOnceReadable)
{
    const Client stored{std::nullopt, "Stored", "/usr/bin/stored"};
    const Client newcomer{"com.example.New", "New", "/app/bin/new"};
    LocalClientApprovals list;
    list.add(stored);
    ASSERT_TRUE(list.save(brisko::Keychain(approvalsService)).ok());
    ASSERT_TRUE(lockKeyring());

    make();
    EXPECT_FALSE(hub->approvalsLoaded());
    EXPECT_FALSE(local(newcomer).value("result").toObject().value("isError").toBool());
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(hub->approvalsError().has_value());
    EXPECT_TRUE(hub->localClients().contains(newcomer));

    ASSERT_TRUE(unlockKeyring());
    EXPECT_EQ(storedApprovals(), QList<Client>{stored}) << "nothing was saved over the unread item";

    // The stored app is let in without a question, and the newcomer is saved beside it.
    EXPECT_FALSE(local(stored).value("result").toObject().value("isError").toBool());
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(hub->approvalsLoaded());
    EXPECT_EQ(hub->approvalsError(), std::nullopt);
    EXPECT_EQ(storedApprovals(), (QList<Client>{stored, newcomer}));
    EXPECT_EQ(hub->localClients(), (QList<Client>{stored, newcomer}));
}

TEST_F(Hub, ARemovalThatCouldNotBeSavedShowsAsNotSaved)
{
    const Client chat{"com.example.Chat", "Chat", "/app/bin/chat"};
    LocalClientApprovals list;
    list.add(chat);
    ASSERT_TRUE(list.save(brisko::Keychain(approvalsService)).ok());
    make();
    ASSERT_EQ(hub->localClients(), QList<Client>{chat});

    ASSERT_TRUE(lockKeyring());
    QSignalSpy errors(hub.get(), &MCPService::approvalsErrorChanged);
    hub->removeLocalClient(chat);
    EXPECT_TRUE(hub->localClients().isEmpty());
    ASSERT_TRUE(hub->approvalsError().has_value());
    EXPECT_TRUE(hub->approvalsError()->startsWith("Couldn't save the allowed MCP apps: Keyring save failed with status: "))
        << qPrintable(*hub->approvalsError());
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(hub->unsavedRemovals(), QList<Client>{chat});

    ASSERT_TRUE(unlockKeyring());
    EXPECT_EQ(storedApprovals(), QList<Client>{chat});
    // The next connection saves what is owed, and asks about the removed app again.
    EXPECT_FALSE(local(chat).value("result").toObject().value("isError").toBool());
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(hub->approvalsError(), std::nullopt);
    EXPECT_TRUE(hub->unsavedRemovals().isEmpty());
    EXPECT_EQ(storedApprovals(), QList<Client>{chat}) << "allowed again by the answer";
}

TEST(HubBridgeCommand, QuotesThePathForAPosixShell)
{
    struct Case {
        MCPService::Launch launch;
        QString command;
    };
    const Case cases[] = {
        {{"/usr/bin/nalto", std::nullopt, std::nullopt}, "'/usr/bin/nalto' --mcp"},
        {{"/home/ana/it's here/nalto", std::nullopt, std::nullopt}, R"('/home/ana/it'\''s here/nalto' --mcp)"},
        {{"/opt/$(rm -rf ~)/`x`/nalto", std::nullopt, std::nullopt}, "'/opt/$(rm -rf ~)/`x`/nalto' --mcp"},
        {{"/tmp/.mount_x/usr/bin/nalto", "/home/ana/Apps/Nalto.AppImage", std::nullopt},
         "'/home/ana/Apps/Nalto.AppImage' --mcp"},
        {{"/app/bin/nalto", std::nullopt, "app.nalto.Nalto"}, "flatpak run 'app.nalto.Nalto' --mcp"},
        {{"", std::nullopt, std::nullopt}, "'/usr/bin/nalto' --mcp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MCPService::bridgeCommandLine(c.launch), c.command);
        // What the shell makes of it is the path itself, whatever it holds.
        if (c.launch.flatpakId || c.launch.executable.isEmpty())
            continue;
        QString echoed;
        const QString command = MCPService::bridgeCommandLine(c.launch);
        testsupport::runCommand("/bin/sh", {"-c", "printf '%s|' " + command}, &echoed);
        EXPECT_EQ(echoed, c.launch.appImage.value_or(c.launch.executable) + "|--mcp|");
    }
}

TEST_F(Hub, TheRelayRunsOnlyWhileMcpIsOnAndTellsItsNotices)
{
    NALTO_NEED_SERVICE(testsupport::sessionBus());
    RelayServer relay;
    QString message;
    ASSERT_TRUE(relay.start(&message)) << qPrintable(message);
    relay.setWelcome("D7");
    relayIdentity.baseURL = relay.baseURL();
    brisko::MCPRemoteAccount account(relayIdentity, defaults);
    ASSERT_TRUE(account.save({"U1", "D1", "token-1"}).ok());
    account.setEnabled(true);
    testsupport::NotificationServer notices;
    ASSERT_TRUE(notices.isRunning());
    platform::notifications::NotificationCenter center("Nalto", "app.nalto");

    testsupport::ManualClock clock{QDateTime::fromSecsSinceEpoch(1800000000)};
    MCPService::Setup s = setup();
    s.notifications = &center;
    s.remote.clock = &clock;
    hub = std::make_unique<MCPService>(std::move(s));
    using Phase = brisko::MCPRemoteSession::Phase;
    // While MCP is off the link stays down, also once the work queued at start has run; the first link
    // the relay ever sees is the one made once MCP is on.
    bool startRan = false;
    QTimer::singleShot(0, hub.get(), [&] { startRan = true; });
    ASSERT_TRUE(waitUntil([&] { return startRan; }));
    EXPECT_EQ(hub->remote().phase(), Phase::of(Phase::Kind::disconnected)) << "no link while MCP is off";

    hub->setMcpEnabled(true);
    hub->refresh();
    ASSERT_TRUE(waitUntil([&] { return hub->remote().phase() == Phase::of(Phase::Kind::connected); }));
    EXPECT_EQ(relay.links().size(), 1) << "no link while MCP is off";

    // A relayed call needs no approval and gets the answer a local one gets.
    const QByteArray call = toolCall(5, "list_meetings");
    relay.send(QStringLiteral(R"({"type":"request","rid":"r1","client":"Claude","payload":%1})")
                   .arg(QString::fromUtf8(call))
                   .toUtf8());
    QJsonObject relayed;
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject& response : relay.messages("response"))
            if (response.value("rid").toString() == "r1")
                relayed = response.value("payload").toObject();
        return !relayed.isEmpty();
    }));
    EXPECT_TRUE(questions.isEmpty());
    const QJsonObject locally = local(Client{std::nullopt, "ai", "/usr/bin/ai"});
    EXPECT_EQ(relayed.value("result"), locally.value("result"));

    // A notice is shown in the settings and posted once.
    relay.send(R"({"type":"event","id":"e1","kind":"paired","clientName":"Claude","host":"claude.ai","at":"2026-12-16T10:00:00Z"})");
    // The server takes the notice before the center hears the id it was given.
    ASSERT_TRUE(waitUntil([&] {
        return hub->relayNotice().has_value() && notices.notices().size() == 1 && center.delivered().size() == 1;
    }));
    EXPECT_EQ(notices.notices()[0].title, "Nalto");
    EXPECT_EQ(notices.notices()[0].body, *hub->relayNotice());
    ASSERT_EQ(center.delivered().size(), 1u);
    static const QRegularExpression relayId("^relay-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    EXPECT_TRUE(relayId.match(center.delivered()[0].identifier).hasMatch()) << qPrintable(center.delivered()[0].identifier);

    // Signed in elsewhere (taken over twice within ten minutes): the notice stays until the link is
    // connected again.
    ASSERT_TRUE(relay.close(4002));
    ASSERT_TRUE(waitUntil([&] { return hub->remote().phase() == Phase::waitingToReconnect(1); }));
    clock.advance(std::chrono::seconds(60));
    ASSERT_TRUE(waitUntil([&] { return hub->remote().phase() == Phase::of(Phase::Kind::connected); }));
    ASSERT_TRUE(relay.close(4002));
    ASSERT_TRUE(waitUntil([&] { return hub->relayNotice() == hub->remote().texts().replacedNotice(); }));
    hub->remote().reconnect();
    ASSERT_TRUE(waitUntil([&] { return !hub->relayNotice().has_value(); }));

    hub->setMcpEnabled(false);
    hub->refresh();
    EXPECT_TRUE(waitUntil([&] { return relay.openLinks() == 0; }));
    EXPECT_EQ(hub->relayNotice(), std::nullopt);
    hub.reset(); // before the clock, the notices and the relay it uses
}

TEST_F(Hub, TheAccountsNameBecomesTheUsersNameUntilSignOut)
{
    testsupport::HttpsServer service;
    QString message;
    ASSERT_TRUE(service.start(&message)) << qPrintable(message);
    service.reply("/v1/account", 200,
                  QJsonDocument(QJsonObject{{"userId", "U1"},
                                            {"name", "  Dana Ruiz "},
                                            {"identities", QJsonArray{QJsonObject{{"provider", "google"}}}},
                                            {"device", QJsonObject{{"deviceId", "D1"}, {"name", "Laptop"}}}})
                      .toJson(QJsonDocument::Compact));
    relayIdentity.baseURL = service.url("/");
    brisko::MCPRemoteAccount account(relayIdentity, defaults);
    ASSERT_TRUE(account.save({"U1", "D1", "token-1"}).ok());

    make();
    QSignalSpy names(hub.get(), &MCPService::userNameChanged);
    // The one refresh at start reads the profile.
    ASSERT_TRUE(waitUntil([&] { return defaults.stringValue("accountName").has_value(); }));
    EXPECT_EQ(defaults.stringValue("accountName"), std::optional<QString>("Dana Ruiz"));
    EXPECT_EQ(hub->userName(), "Dana Ruiz");
    EXPECT_GE(names.count(), 1);

    const int before = names.count();
    hub->account().forgetAccount();
    EXPECT_FALSE(defaults.contains("accountName"));
    EXPECT_GT(names.count(), before);
    EXPECT_NE(hub->userName(), "Dana Ruiz");

    // A name the user set wins over the account's.
    hub->setUserName("  Ana ");
    EXPECT_EQ(hub->userName(), "Ana");
}

TEST_F(Hub, SigningInThroughTheAccountServiceNamesTheUser)
{
    testsupport::HttpsServer service;
    QString message;
    ASSERT_TRUE(service.start(&message)) << qPrintable(message);
    service.reply("/v1/session", 200,
                  QJsonDocument(QJsonObject{{"userId", "U2"}, {"deviceId", "D2"}, {"deviceToken", "token-2"}, {"discarded", 0}})
                      .toJson(QJsonDocument::Compact));
    service.reply("/v1/account", 200,
                  QJsonDocument(QJsonObject{{"userId", "U2"},
                                            {"name", "Ben Okafor"},
                                            {"identities", QJsonArray{QJsonObject{{"provider", "apple"}}}},
                                            {"device", QJsonObject{{"deviceId", "D2"}, {"name", "Laptop"}}}})
                      .toJson(QJsonDocument::Compact));
    relayIdentity.baseURL = service.url("/");
    make();
    ASSERT_TRUE(testsupport::runQueuedWork()); // the refresh at start has run: it finds no token
    EXPECT_EQ(network.made, 0) << "and asks nothing";
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_FALSE(defaults.contains("accountName"));
    QSignalSpy names(hub.get(), &MCPService::userNameChanged);

    auto task = hub->account().signIn(brisko::AccountProvider::apple);
    ASSERT_TRUE(waitUntil([&] { return authenticator.isWaiting() && !pages.isEmpty(); }));
    ASSERT_TRUE(authenticator.deliver("nalto://signin?code=code-2&state=" + QUrlQuery(pages.last()).queryItemValue("state")));
    const auto signedIn = testsupport::finish(std::move(task));
    ASSERT_TRUE(signedIn.has_value() && signedIn->ok());
    ASSERT_TRUE(waitUntil([&] { return defaults.stringValue("accountName").has_value(); }));
    EXPECT_EQ(defaults.stringValue("accountName"), std::optional<QString>("Ben Okafor"));
    EXPECT_EQ(hub->userName(), "Ben Okafor");
    EXPECT_GE(names.count(), 1);
    EXPECT_TRUE(hub->remote().isRegistered()) << "the relay learnt of the new token";
}
