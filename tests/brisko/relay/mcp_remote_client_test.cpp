// The relay connector against the stand-in relay on loopback, over the private keyring, a settings
// file of its own and a clock the test moves by hand.

#include "brisko/relay/mcp_remote_client.h"

#include "brisko/relay/mcp_remote_protocol.h"
#include "https_server.h"
#include "log_capture.h"
#include "logind_standin.h"
#include "manual_clock.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "platform/power/wake_watch.h"
#include "queue_sealer.h"
#include "queued_work.h"
#include "relay_server.h"
#include "relay_test_app.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace brisko;
using namespace std::chrono_literals;
using Phase = MCPRemoteSession::Phase;
using PhaseKind = Phase::Kind;
using testsupport::RelayServer;

namespace {

const QByteArray queueInfo = "nalto-queue-v1";

// Runs the event loop until the condition holds (false after ten seconds).
bool waitUntil(const std::function<bool()>& condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QByteArray request(const QString& rid, const QByteArray& payload, const QString& client = "Claude")
{
    return QStringLiteral(R"({"type":"request","rid":"%1","client":"%2","payload":%3})")
        .arg(rid, client, QString::fromUtf8(payload))
        .toUtf8();
}

QByteArray toolCall(int id, const QString& tool = "list_meetings")
{
    return QStringLiteral(R"({"jsonrpc":"2.0","id":%1,"method":"tools/call","params":{"name":"%2"}})").arg(id).arg(tool).toUtf8();
}

QByteArray paired(const QString& id, const QString& clientName = "Claude", const QString& host = "claude.ai")
{
    return QStringLiteral(R"({"type":"event","id":"%1","kind":"paired","clientName":"%2","host":"%3","at":"2026-12-16T10:00:00Z"})")
        .arg(id, clientName, host)
        .toUtf8();
}

QByteArray deliver(const QString& qid, const QString& sealed)
{
    return QStringLiteral(R"({"type":"deliver","qid":"%1","sealed":"%2"})").arg(qid, sealed).toUtf8();
}

QByteArray goodbye(const QString& reason)
{
    return QStringLiteral(R"({"type":"goodbye","reason":"%1"})").arg(reason).toUtf8();
}

QJsonObject payloadOf(const QJsonObject& response)
{
    return response.value("payload").toObject();
}

// The name of each reported event, for checking their order.
QString nameOf(const MCPRemoteEvent& event)
{
    using namespace MCPRemoteEvents;
    return std::visit(
        [](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Connected>)
                return "connected " + e.deviceId;
            else if constexpr (std::is_same_v<E, Disconnected>)
                return "disconnected " + (e.code ? QString::number(*e.code) : QStringLiteral("-"));
            else if constexpr (std::is_same_v<E, Reconnecting>)
                return QStringLiteral("reconnecting %1 after %2 ms")
                    .arg(e.attempt)
                    .arg(std::chrono::duration_cast<std::chrono::milliseconds>(e.after).count());
            else if constexpr (std::is_same_v<E, Request>)
                return "request " + e.method + " " + e.tool.value_or("-") + (e.ok ? " ok" : " failed: " + e.error.value_or(""))
                       + " by " + e.client.value_or("-");
            else if constexpr (std::is_same_v<E, Delivered>)
                return "delivered " + e.qid + (e.ok ? " ok" : " failed: " + e.error.value_or(""))
                       + (e.replayed ? " replayed" : "");
            else if constexpr (std::is_same_v<E, Paired>)
                return "paired " + e.app;
            else if constexpr (std::is_same_v<E, Revoked>)
                return "revoked";
            else if constexpr (std::is_same_v<E, ProtocolRejected>)
                return "protocol rejected";
            else if constexpr (std::is_same_v<E, Replaced>)
                return "replaced";
            else
                return "update required";
        },
        event);
}

// A watch the test sets off by hand.
class HandWatch : public QObject {
public:
    explicit HandWatch(std::function<void()> happened) : m_happened(std::move(happened)) {}
    void happen() { m_happened(); }

private:
    std::function<void()> m_happened;
};

// A client over the stand-in relay, registered as "token-1" and switched on, whose handler answers
// every call at once unless the test holds the answers back. Its timers run on a hand-moved clock.
class RemoteClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::keyring());
        QString message;
        ASSERT_TRUE(relay.start(&message)) << qPrintable(message);
        relay.setWelcome("D7");
        identity = relaytest::relayIdentity(relay.baseURL());
        Keychain(identity.keychainService).remove(identity.queueKeyAccount());
        ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
        account().setEnabled(true);
    }

    MCPRemoteAccount account(std::optional<MCPDeviceTokenStore> tokens = std::nullopt)
    {
        return MCPRemoteAccount(identity, defaults, std::move(tokens), [] { return QStringLiteral("Test Desk"); });
    }

    // Makes the client; `configured` installs the handler and callbacks.
    MCPRemoteClient& make(bool configured = true, std::optional<MCPDeviceTokenStore> tokens = std::nullopt)
    {
        MCPRemoteClient::Options options;
        options.tls = tls;
        options.clock = &clock;
        options.pingInterval = pingInterval;
        options.random = [] { return 0.0; };
        options.wakeWatch = wakeWatch ? wakeWatch : [this](std::function<void()> happened) {
            ++wakeWatchesMade;
            auto watch = std::make_unique<HandWatch>(std::move(happened));
            wake = watch.get();
            return std::unique_ptr<QObject>(std::move(watch));
        };
        options.networkWatch = [this](std::function<void()> happened) {
            auto watch = std::make_unique<HandWatch>(std::move(happened));
            network = watch.get();
            return std::unique_ptr<QObject>(std::move(watch));
        };
        client = std::make_unique<MCPRemoteClient>(relaytest::server(), identity, account(std::move(tokens)), options);
        client->setEventSink([this](const MCPRemoteEvent& event) { events.append(nameOf(event)); });
        client->setOnUpdateRequired([this](bool required) { updateRequired.append(required); });
        if (configured)
            configure();
        return *client;
    }

    void configure()
    {
        client->configure(
            [this](const QByteArray& request, MCPRemoteCalls::Reply reply) {
                calls.append(request);
                if (holdAnswers) {
                    held.append(std::move(reply));
                    return;
                }
                const QString tool = MCPRemoteCalls::describe(request).tool.value_or(QString());
                reply(answers.value(tool, R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"Done"}]}})"));
            },
            [this](const QString& text) { notices.append(text); }, [this] { ++accountChanges; });
    }

    // Switches the client on and waits for the relay's welcome.
    bool connected()
    {
        client->setEnabled(true);
        return waitUntil([this] { return client->phase() == Phase::of(PhaseKind::connected); });
    }

    // The responses on the newest link, by rid.
    QJsonObject responseTo(const QString& rid)
    {
        QJsonObject found;
        waitUntil([&] {
            for (const QJsonObject& response : relay.messages("response"))
                if (response.value("rid").toString() == rid)
                    found = response;
            return !found.isEmpty();
        });
        return found;
    }

    // The client's sockets: each is its child from the moment a link is begun until it has ended.
    int sockets() const { return int(client->findChildren<QWebSocket*>().size()); }
    // Waits until every socket of the client has ended and gone, and what their ends queued has run:
    // a link that is over can report nothing after that.
    bool linksOver()
    {
        return waitUntil([this] { return sockets() == 0; }) && testsupport::runQueuedWork();
    }
    // A round trip over the newest link: the relay sends an event, and the client acknowledges it on
    // that link. What the client had begun before it read the event has begun by then.
    bool roundTrip(const QString& eventId)
    {
        const int link = int(relay.links().size()) - 1;
        const qsizetype acks = relay.messages("event.ack", link).size();
        return relay.send(paired(eventId), link)
               && waitUntil([&] { return relay.messages("event.ack", link).size() > acks; });
    }

    RelayServer relay;
    platform::UserDefaults defaults{testsupport::freshDir() + "/Nalto.conf"};
    RelayIdentity identity; // over the relay's port once it listens
    QSslConfiguration tls = RelayServer::clientTls();
    testsupport::ManualClock clock{QDateTime::fromSecsSinceEpoch(1800000000)};
    std::chrono::milliseconds pingInterval = 30s;
    MCPRemoteClientOptions::Watch wakeWatch;
    std::unique_ptr<MCPRemoteClient> client;

    QHash<QString, QByteArray> answers;
    bool holdAnswers = false;
    QList<MCPRemoteCalls::Reply> held;
    QList<QByteArray> calls;
    QStringList events;
    QStringList notices;
    QList<bool> updateRequired;
    int accountChanges = 0;
    int wakeWatchesMade = 0;
    QPointer<HandWatch> wake;
    QPointer<HandWatch> network;
};

} // namespace

TEST_F(RemoteClient, SaysHelloAndAnswersRequestsThroughTheGate)
{
    make();
    ASSERT_TRUE(connected());

    ASSERT_EQ(relay.upgrades().size(), 1);
    const RelayServer::Upgrade& upgrade = relay.upgrades()[0];
    EXPECT_EQ(upgrade.path, "/v1/device/ws");
    EXPECT_EQ(upgrade.headers.value("authorization"), "Bearer token-1");
    EXPECT_EQ(upgrade.headers.value("sec-websocket-protocol"), "nalto.relay.v1");
    const QList<QJsonObject> hellos = relay.messages("hello");
    ASSERT_EQ(hellos.size(), 1);
    const QJsonObject hello = hellos[0];
    EXPECT_EQ(hello.value("device").toObject().value("name").toString(), "Test Desk");
    EXPECT_EQ(hello.value("tools").toArray().first().toObject().value("name").toString(), "list_meetings");
    EXPECT_EQ(hello.value("prompts").toArray().first().toObject().value("name").toString(), "recap");
    EXPECT_FALSE(hello.contains("publicKey"));
    EXPECT_EQ(account().deviceId(), std::optional<QString>("D7"));
    EXPECT_EQ(events, QStringList{"connected D7"});

    // Messages that do not decode are ignored without a word; the link goes on.
    for (const QByteArray& junk : {QByteArray("not json"), QByteArray(R"({"type":"surprise"})"),
                                   QByteArray(R"({"type":"request","rid":"r0"})"), QByteArray("[]")})
        ASSERT_TRUE(relay.send(junk));
    answers.insert("broken", "this is not json");
    const QList<std::pair<QString, QByteArray>> sent{
        {"r1", toolCall(1)},
        {"r2", R"({"jsonrpc":"2.0","id":2,"method":"prompts/list"})"},
        {"r3", toolCall(3, "broken")},
    };
    for (const auto& [rid, payload] : sent)
        ASSERT_TRUE(relay.send(request(rid, payload)));

    EXPECT_EQ(payloadOf(responseTo("r1")).value("result").toObject().value("content").toArray().first().toObject().value("text").toString(),
              "Done");
    const QJsonObject refused = payloadOf(responseTo("r2")).value("error").toObject();
    EXPECT_EQ(refused.value("code").toInt(), -32601);
    EXPECT_EQ(refused.value("message").toString(), "Method not found");
    EXPECT_EQ(payloadOf(responseTo("r3")).value("error").toObject().value("message").toString(),
              "Nalto returned an invalid response");
    ASSERT_TRUE(waitUntil([this] { return events.size() == 4; }));
    EXPECT_EQ(relay.messages("response").size(), 3);

    // The handler saw the two tool calls, tagged with the calling app, and never the prompt request.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(MCPRemoteCalls::client(calls[0], "app.nalto/client"), std::optional<QString>("Claude"));
    EXPECT_EQ(events.mid(1), (QStringList{"request tools/call list_meetings ok by Claude",
                                           "request prompts/list - failed: Method not found by Claude",
                                           "request tools/call broken failed: Nalto returned an invalid response. by Claude"}));
}

TEST_F(RemoteClient, RunsSlowLiveCallsSideBySide)
{
    make();
    ASSERT_TRUE(connected());
    holdAnswers = true;
    ASSERT_TRUE(relay.send(request("slow-1", toolCall(1))));
    ASSERT_TRUE(relay.send(request("slow-2", toolCall(2))));
    ASSERT_TRUE(waitUntil([this] { return held.size() == 2; })) << "the second call waits for the first";
    EXPECT_TRUE(relay.messages("response").isEmpty());

    held[1](R"({"jsonrpc":"2.0","id":2,"result":{}})");
    held[0](R"({"jsonrpc":"2.0","id":1,"result":{}})");
    ASSERT_TRUE(waitUntil([this] { return relay.messages("response").size() == 2; }));
    EXPECT_EQ(relay.messages("response")[0].value("rid").toString(), "slow-2");
    EXPECT_EQ(relay.messages("response")[1].value("rid").toString(), "slow-1");
}

TEST_F(RemoteClient, AnswersNothingWithoutAHandler)
{
    make();
    ASSERT_TRUE(connected());
    client->configure({}, {}, {});
    ASSERT_TRUE(relay.send(request("r1", toolCall(1))));
    ASSERT_TRUE(relay.send(paired("e1"))); // a message answered all the same, to know the request was read
    // The link carries the client's messages in order: an answer to the request would have come
    // before the event's acknowledgement.
    ASSERT_TRUE(waitUntil([this] { return !relay.messages("event.ack").isEmpty(); }));
    EXPECT_TRUE(relay.messages("response").isEmpty());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(RemoteClient, RefusesQueuedCallsWithoutAQueue)
{
    make();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(relay.send(deliver("q1", "AAAA")));
    ASSERT_TRUE(waitUntil([this] { return !relay.messages("ack").isEmpty(); }));
    const QJsonObject ack = relay.messages("ack")[0];
    EXPECT_EQ(ack.value("qid").toString(), "q1");
    EXPECT_FALSE(ack.value("ok").toBool(true));
    EXPECT_EQ(ack.value("error").toString(), "No offline queue");
    EXPECT_EQ(events, QStringList{"connected D7"});
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(RemoteClient, RunsEachQueuedCallOnceAndRepeatsItsOutcome)
{
    identity.queue = RelayQueue{queueInfo, [](const std::optional<QString>& tool, const QString& reason) {
                                    return QStringLiteral("Queued %1 failed: %2").arg(tool.value_or("call"), reason);
                                }};
    answers.insert("broken", R"({"jsonrpc":"2.0","id":1,"result":{"isError":true,"content":[{"type":"text","text":"No such meeting."}]}})");
    make();
    ASSERT_TRUE(connected());
    const std::optional<QByteArray> publicKey =
        MCPRemoteProtocol::base64URLDecoded(relay.messages("hello")[0].value("publicKey").toString());
    ASSERT_TRUE(publicKey.has_value()) << "a queue identity announces its key";
    const auto seal = [&](const QByteArray& call) {
        return MCPRemoteProtocol::base64URLEncoded(relaytest::sealBytes(call, *publicKey, queueInfo));
    };
    const QString good = seal(toolCall(1));
    const QString failing = seal(toolCall(2, "broken"));
    const QString unopenable = seal(toolCall(3)).replace(0, 2, "AA"); // another version byte

    const QList<std::pair<QString, QString>> deliveries{{"q1", good},      {"q1", good},      {"q2", failing},
                                                        {"q2", failing},   {"q3", unopenable}, {"q3", unopenable}};
    for (const auto& [qid, sealed] : deliveries)
        ASSERT_TRUE(relay.send(deliver(qid, sealed)));
    ASSERT_TRUE(waitUntil([this] { return relay.messages("ack").size() == 6; }));

    QStringList acks;
    for (const QJsonObject& ack : relay.messages("ack"))
        acks << ack.value("qid").toString() + (ack.value("ok").toBool() ? " ok" : " " + ack.value("error").toString());
    EXPECT_EQ(acks, (QStringList{"q1 ok", "q1 ok", "q2 No such meeting.", "q2 No such meeting.",
                                 "q3 Nalto couldn't decrypt it.", "q3 Nalto couldn't decrypt it."}));
    EXPECT_EQ(events.mid(1), (QStringList{"delivered q1 ok", "delivered q1 ok replayed",
                                           "delivered q2 failed: No such meeting.",
                                           "delivered q2 failed: No such meeting. replayed",
                                           "delivered q3 failed: Nalto couldn't decrypt it.",
                                           "delivered q3 failed: Nalto couldn't decrypt it. replayed"}));
    EXPECT_EQ(calls.size(), 2) << "each call ran once";
    EXPECT_EQ(notices, (QStringList{"Queued broken failed: No such meeting.", "Queued call failed: Nalto couldn't decrypt it."}));
    EXPECT_EQ(account().ledger().ids(), (QStringList{"q1", "q2", "q3"}));
}

TEST_F(RemoteClient, EndsOrRetriesTheLinkAsTheRelayEndsIt)
{
    struct Case {
        const char* name;
        std::function<bool(RelayServer&)> end;
        Phase phase;
        QStringList events; // after "connected D7"
        bool registered;
        QString logged; // a line that must have been logged
    };
    const QString rejected = "relay.example.com rejected this version of the relay protocol";
    const QList<Case> cases{
        {"close 4001", [](RelayServer& r) { return r.close(4001); }, Phase::of(PhaseKind::revoked),
         {"disconnected 4001", "revoked"}, false, {}},
        {"goodbye revoked", [](RelayServer& r) { return r.send(goodbye("revoked")); }, Phase::of(PhaseKind::revoked),
         {"revoked"}, false, {}},
        {"close 4003", [](RelayServer& r) { return r.close(4003); }, Phase::of(PhaseKind::disconnected),
         {"disconnected 4003", "protocol rejected"}, true, rejected},
        {"goodbye protocol", [](RelayServer& r) { return r.send(goodbye("protocol")); }, Phase::of(PhaseKind::disconnected),
         {"protocol rejected"}, true, rejected},
        {"close 1000", [](RelayServer& r) { return r.close(1000); }, Phase::waitingToReconnect(1),
         {"disconnected 1000", "reconnecting 1 after 1000 ms"}, true, {}},
        {"a dropped connection", [](RelayServer& r) { return r.drop(); }, Phase::waitingToReconnect(1),
         {"disconnected -", "reconnecting 1 after 1000 ms"}, true, {}},
        {"close 4004", [](RelayServer& r) { return r.close(4004); }, Phase::of(PhaseKind::updateRequired),
         {"disconnected 4004", "reconnecting 0 after 21600000 ms", "update required"}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(account().save({"U1", "D1", "token-1"}));
        account().setEnabled(true);
        events.clear();
        make();
        ASSERT_TRUE(connected());
        LogCapture log;
        ASSERT_TRUE(c.end(relay));
        ASSERT_TRUE(waitUntil([&] { return client->phase() == c.phase; })) << "phase " << static_cast<int>(client->phase().kind);
        ASSERT_TRUE(linksOver()); // nothing of the old link is still to come
        EXPECT_EQ(events, QStringList{"connected D7"} + c.events);
        EXPECT_EQ(client->isRegistered(), c.registered);
        EXPECT_EQ(account().deviceToken().value().has_value(), c.registered);
        EXPECT_EQ(account().deviceId().has_value(), c.registered);
        if (!c.logged.isEmpty()) {
            EXPECT_EQ(log.count(c.logged), 1) << qPrintable(log.messages().join('\n'));
        }
        client.reset();
    }
}

TEST_F(RemoteClient, RetriesAfterTheBackOffAndConnectsAgain)
{
    make();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(relay.drop());
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::waitingToReconnect(1); }));
    clock.advance(999ms);
    // A link is begun at once when the back-off ends; here it still waits, a millisecond to go.
    EXPECT_EQ(client->phase(), Phase::waitingToReconnect(1));
    EXPECT_EQ(clock.nextDeadline(), std::optional(1ms));
    EXPECT_EQ(sockets(), 0);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::connected); }));
    EXPECT_EQ(relay.upgrades().size(), 2);
}

TEST_F(RemoteClient, AHandshake401ReportsTheEndThenForgetsTheRegistration)
{
    relay.setToken("token-2");
    make();
    client->setEnabled(true);
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::revoked); }));
    EXPECT_EQ(events, (QStringList{"disconnected -", "revoked"}));
    EXPECT_FALSE(client->isRegistered());
    EXPECT_EQ(account().deviceToken().value(), std::nullopt);
    EXPECT_FALSE(account().isEnabled());
    ASSERT_EQ(relay.upgrades().size(), 1);
    EXPECT_FALSE(relay.upgrades()[0].accepted);
}

TEST_F(RemoteClient, ReadsA401FromQtsHandshakeErrorAlone)
{
    // Pins the error text of this Qt against a real 401 and two other failures.
    const auto failureOf = [&](const QUrl& url) {
        QWebSocket socket;
        socket.setSslConfiguration(RelayServer::clientTls());
        QString error;
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &socket,
                         [&] { error = socket.errorString(); });
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer wrong");
        socket.open(request);
        waitUntil([&] { return !error.isEmpty(); });
        return error;
    };
    const QUrl ws = identity.webSocketURL();
    const QString unauthorized = failureOf(ws);
    EXPECT_TRUE(MCPRemoteClient::isUnauthorizedHandshake(unauthorized)) << qPrintable(unauthorized);
    testsupport::HttpsServer https;
    ASSERT_TRUE(https.start());
    testsupport::ServedFile forbiddenFile;
    forbiddenFile.status = 403;
    https.serve("/v1/device/ws", forbiddenFile);
    QUrl forbidden = https.url("/v1/device/ws");
    forbidden.setScheme("wss");
    const QString otherStatus = failureOf(forbidden);
    EXPECT_FALSE(otherStatus.isEmpty());
    EXPECT_FALSE(MCPRemoteClient::isUnauthorizedHandshake(otherStatus)) << qPrintable(otherStatus);
    const QString refused = failureOf(QUrl("ws://127.0.0.1:1/v1/device/ws"));
    EXPECT_FALSE(MCPRemoteClient::isUnauthorizedHandshake(refused)) << qPrintable(refused);
}

TEST_F(RemoteClient, WithoutATokenNothingReachesTheRelay)
{
    account().clear();
    make();
    client->setEnabled(true);
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::revoked));
    EXPECT_EQ(events, QStringList{"revoked"});
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_EQ(sockets(), 0) << "no link was begun";
    EXPECT_EQ(clock.nextDeadline(), std::nullopt) << "nor will one be";
    EXPECT_TRUE(relay.upgrades().isEmpty());
}

TEST_F(RemoteClient, AnUnreadableKeyringIsRetriedAndForgetsNothing)
{
    bool readable = false;
    int removals = 0;
    MCPDeviceTokenStore keyring = MCPDeviceTokenStore::keychain(identity);
    MCPDeviceTokenStore flaky{
        [&readable, keyring]() -> Result<std::optional<QString>, KeychainError> {
            if (!readable)
                return fail(KeychainError{KeychainError::Kind::readFailed, -1});
            return keyring.read();
        },
        keyring.save, [&removals, keyring] { ++removals, keyring.remove(); }};
    LogCapture log;
    make(true, flaky);
    client->setEnabled(true);
    EXPECT_EQ(client->phase(), Phase::waitingToReconnect(1));
    EXPECT_EQ(events, QStringList{"reconnecting 1 after 1000 ms"});
    EXPECT_TRUE(client->isRegistered());
    EXPECT_EQ(removals, 0);
    EXPECT_TRUE(account().isEnabled());
    EXPECT_EQ(account().deviceId(), std::optional<QString>("D1"));
    EXPECT_TRUE(log.messages().filter("the keyring could not be read").size() == 1) << qPrintable(log.messages().join('\n'));
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_EQ(sockets(), 0) << "no link was begun without the token";

    readable = true;
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::connected); }));
    EXPECT_EQ(relay.upgrades().size(), 1) << "the link with the token is the first the relay saw";
}

TEST_F(RemoteClient, StopsWhenTheLinkIsTakenOverTwiceInTenMinutes)
{
    make();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(relay.close(4002));
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::waitingToReconnect(1); }));
    client->reconnect(); // only after the link stopped
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::connected); }));
    EXPECT_EQ(relay.upgrades().size(), 2);

    clock.advance(500s);
    ASSERT_TRUE(relay.close(4002));
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::replaced); }));
    EXPECT_EQ(events, (QStringList{"connected D7", "disconnected 4002", "reconnecting 1 after 60000 ms", "connected D7",
                                   "disconnected 4002", "replaced"}));
    EXPECT_EQ(notices, QStringList{"Nalto was signed in from somewhere else with this computer's connection to "
                                   "relay.example.com, so it stopped connecting. Reconnect in Settings \u2192 MCP."});
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_EQ(clock.nextDeadline(), std::nullopt) << "no retry waits on the clock";
    clock.advance(1h);
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::replaced));

    client->reconnect();
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::connected); }));
    EXPECT_EQ(relay.upgrades().size(), 3) << "the hour brought no link of its own";
}

TEST_F(RemoteClient, TellsOfARequiredUpdateOnceAndWithdrawsItAtTheNextWelcome)
{
    make();
    ASSERT_TRUE(connected());
    ASSERT_TRUE(relay.close(4004));
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::updateRequired); }));
    relay.setWelcome(std::nullopt);
    clock.advance(6h);
    ASSERT_TRUE(waitUntil([this] { return relay.openLinks() == 1 && relay.upgrades().size() == 2; }));
    ASSERT_TRUE(waitUntil([this] { return relay.messages("hello").size() == 1; }));
    ASSERT_TRUE(relay.send(goodbye("update")));
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::updateRequired); }));
    EXPECT_EQ(updateRequired, QList<bool>{true});

    relay.setWelcome("D7");
    clock.advance(6h);
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::connected); }));
    EXPECT_EQ(updateRequired, (QList<bool>{true, false}));
    ASSERT_TRUE(relay.close(1000));
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::waitingToReconnect(1); }));
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::connected); }));
    EXPECT_EQ(updateRequired, (QList<bool>{true, false}));
}

TEST_F(RemoteClient, FailsALinkWhosePingsGoUnansweredWithinOneInterval)
{
    pingInterval = 5s;
    const auto run = [this](bool silent) {
        relay.setSilent(silent);
        events.clear();
        make();
        ASSERT_TRUE(connected());
        QWebSocket* link = client->findChild<QWebSocket*>();
        ASSERT_TRUE(link);
        QSignalSpy pongs(link, &QWebSocket::pong); // told after the client has taken each pong
        // The first ping goes one interval after the link opened; it is missed at the next. A relay
        // that answers has answered well before then; a silent one never does, and the clock alone
        // says when the ping is missed.
        clock.advance(5s);
        if (!silent) {
            ASSERT_TRUE(waitUntil([&] { return !pongs.isEmpty(); })) << "the relay answered the ping";
        }
        clock.advance(4999ms);
        EXPECT_EQ(client->phase(), Phase::of(PhaseKind::connected));
        clock.advance(1ms);
    };

    run(false); // a relay that answers keeps the link
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::connected));
    EXPECT_EQ(events, QStringList{"connected D7"});

    run(true);
    EXPECT_EQ(client->phase(), Phase::waitingToReconnect(1));
    EXPECT_EQ(events, (QStringList{"connected D7", "disconnected -", "reconnecting 1 after 1000 ms"}));
}

TEST_F(RemoteClient, ConnectsOverTlsOnlyToATrustedRelay)
{
    RelayServer secure(RelayServer::Transport::tls);
    QString message;
    ASSERT_TRUE(secure.start(&message)) << qPrintable(message);
    secure.setWelcome("D9");
    identity = relaytest::relayIdentity(secure.baseURL());
    ASSERT_EQ(identity.webSocketURL().scheme(), "wss");

    make();
    ASSERT_TRUE(connected());
    EXPECT_EQ(events, QStringList{"connected D9"});

    events.clear();
    tls = QSslConfiguration::defaultConfiguration(); // the system's authorities only
    make();
    client->setEnabled(true);
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::waitingToReconnect(1); }));
    ASSERT_TRUE(linksOver());
    EXPECT_EQ(events, (QStringList{"disconnected -", "reconnecting 1 after 1000 ms"}));
    EXPECT_EQ(secure.links().size(), 1) << "only the trusting client got a link";
}

TEST_F(RemoteClient, HandlesEachRelayEventOnceButAcknowledgesEveryOne)
{
    make();
    ASSERT_TRUE(connected());
    QSignalSpy revisions(client.get(), &MCPRemoteClient::connectedAppsRevisionChanged);
    ASSERT_TRUE(relay.send(paired("e1")));
    ASSERT_TRUE(relay.send(paired("e1")));
    ASSERT_TRUE(relay.send(paired("e-local", "", "127.0.0.1")));
    ASSERT_TRUE(waitUntil([this] { return relay.messages("event.ack").size() == 3; }));
    EXPECT_EQ(relay.messages("event.ack")[1].value("id").toString(), "e1");
    EXPECT_EQ(notices, (QStringList{MCPRemoteAPI::ConnectedApp::displayName("Claude", "claude.ai") + " was connected to Nalto",
                                    "An app on this computer was connected to Nalto"}))
        << qPrintable(notices.join('\n'));
    EXPECT_EQ(client->connectedAppsRevision(), 2);
    EXPECT_EQ(revisions.count(), 2);

    // 100 ids are remembered: e100, the 101st, pushes out e1, which then counts as new and pushes out
    // "e-local" in turn.
    for (int i = 2; i <= 100; ++i)
        ASSERT_TRUE(relay.send(paired(QStringLiteral("e%1").arg(i))));
    ASSERT_TRUE(relay.send(paired("e50")));
    ASSERT_TRUE(relay.send(paired("e1")));
    ASSERT_TRUE(waitUntil([this] { return relay.messages("event.ack").size() == 104; }));
    EXPECT_EQ(client->connectedAppsRevision(), 102);
    ASSERT_TRUE(relay.send(paired("e-local", "", "127.0.0.1")));
    ASSERT_TRUE(waitUntil([this] { return relay.messages("event.ack").size() == 105; }));
    EXPECT_EQ(client->connectedAppsRevision(), 103);
}

TEST_F(RemoteClient, SwitchesOnOnlyWithAHandlerAndOnlyOnce)
{
    make(false);
    client->setEnabled(true);
    ASSERT_TRUE(testsupport::runQueuedWork());
    EXPECT_EQ(sockets(), 0) << "no link was begun";
    EXPECT_TRUE(relay.upgrades().isEmpty());
    EXPECT_EQ(wakeWatchesMade, 0);
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::disconnected));

    configure();
    EXPECT_TRUE(client->isRegistered());
    ASSERT_TRUE(connected());
    client->setEnabled(true);
    ASSERT_TRUE(roundTrip("e1")) << "the first link still answers";
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::connected));
    EXPECT_EQ(sockets(), 1) << "the first link is the only one";
    EXPECT_EQ(relay.upgrades().size(), 1);
    EXPECT_EQ(wakeWatchesMade, 1);

    // Off, and the relay sees a normal close without a reason.
    client->turnOff();
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::disconnected));
    EXPECT_FALSE(account().isEnabled());
    EXPECT_EQ(accountChanges, 1);
    ASSERT_TRUE(waitUntil([this] { return relay.links()[0].closed; }));
    EXPECT_EQ(relay.links()[0].closeCode, std::optional<int>(1000));
    EXPECT_TRUE(wake.isNull()) << "the watches go with the link";

    ASSERT_TRUE(client->turnOn());
    EXPECT_TRUE(account().isEnabled());
    EXPECT_EQ(accountChanges, 2);
}

TEST_F(RemoteClient, TurningOnWithoutATokenChangesNothing)
{
    account().clear();
    make();
    const Status<MCPRemoteAPI::Failure> turned = client->turnOn();
    ASSERT_FALSE(turned);
    EXPECT_EQ(turned.error().kind, MCPRemoteAPI::Failure::Kind::unauthorized);
    EXPECT_FALSE(account().isEnabled());
    EXPECT_EQ(accountChanges, 0);
}

TEST_F(RemoteClient, ResumesARunningLinkAfterAnAccountChange)
{
    make();
    EXPECT_FALSE(client->pauseForAccountChange()) << "nothing ran";
    ASSERT_TRUE(connected());
    EXPECT_TRUE(client->pauseForAccountChange());
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::disconnected));
    ASSERT_TRUE(account().save({"U1", "D1", "token-2"}));
    relay.setToken("token-2");
    client->tokenDidChange(true);
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::connected); }));
    EXPECT_EQ(relay.upgrades().last().headers.value("authorization"), "Bearer token-2");
    EXPECT_EQ(accountChanges, 1);

    client->tokenDidChange(false);
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::connected));
}

TEST_F(RemoteClient, ReconnectsOnlyAfterTheLinkWasTakenOver)
{
    make();
    client->reconnect();
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::disconnected));
    ASSERT_TRUE(connected());
    client->reconnect();
    ASSERT_TRUE(roundTrip("e1")) << "the first link still answers";
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::connected));
    EXPECT_EQ(sockets(), 1) << "the first link is the only one";
    EXPECT_EQ(relay.upgrades().size(), 1);
}

TEST_F(RemoteClient, ConnectsAtOnceWhenTheComputerWakesOrTheNetworkReturns)
{
    NALTO_NEED_SERVICE(testsupport::systemBus());
    testsupport::LogindStandIn logind;
    ASSERT_TRUE(logind.ownsName());
    QList<Phase> phasesAtWake; // the phase each wake found
    wakeWatch = [&](std::function<void()> happened) {
        auto watch = std::make_unique<platform::power::WakeWatch>();
        QObject::connect(watch.get(), &platform::power::WakeWatch::woke, watch.get(),
                         [this, &phasesAtWake, happened = std::move(happened)] {
                             phasesAtWake.append(client->phase());
                             happened();
                         });
        return std::unique_ptr<QObject>(std::move(watch));
    };
    make();
    ASSERT_TRUE(connected());

    ASSERT_TRUE(relay.drop());
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::waitingToReconnect(1); }));
    // The bus hands the two signals on in the order they were sent: the wake finds the link still
    // waiting for its retry, the sleep before it having begun nothing.
    ASSERT_TRUE(logind.prepareForSleep(true));
    ASSERT_TRUE(logind.prepareForSleep(false));
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::connected); }));
    EXPECT_EQ(phasesAtWake, QList<Phase>{Phase::waitingToReconnect(1)}) << "going to sleep is no wake";
    EXPECT_EQ(relay.upgrades().size(), 2);

    ASSERT_TRUE(relay.drop());
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::waitingToReconnect(1); }));
    ASSERT_TRUE(network);
    network->happen();
    ASSERT_TRUE(waitUntil([this] { return client->phase() == Phase::of(PhaseKind::connected); }));
    EXPECT_EQ(relay.upgrades().size(), 3);
}

TEST_F(RemoteClient, AConnectedApps401ForgetsOnlyTheTokenThatWasRefused)
{
    relay.setToken("another");
    make();
    const auto ask = [this](bool signInMeanwhile) {
        std::optional<Result<QList<MCPRemoteAPI::ConnectedApp>, MCPRemoteAPI::Failure>> answer;
        client->connectedApps([&](Result<QList<MCPRemoteAPI::ConnectedApp>, MCPRemoteAPI::Failure> r) { answer = std::move(r); });
        if (signInMeanwhile) {
            EXPECT_TRUE(account().save({"U2", "D2", "token-2"}));
        }
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer && !*answer ? answer->error().kind : MCPRemoteAPI::Failure::Kind::invalidResponse;
    };

    EXPECT_EQ(ask(true), MCPRemoteAPI::Failure::Kind::unauthorized);
    EXPECT_EQ(account().deviceToken().value(), std::optional<QString>("token-2"));
    EXPECT_TRUE(events.isEmpty());

    EXPECT_EQ(ask(false), MCPRemoteAPI::Failure::Kind::unauthorized);
    EXPECT_EQ(account().deviceToken().value(), std::nullopt);
    EXPECT_FALSE(client->isRegistered());
    EXPECT_EQ(client->phase(), Phase::of(PhaseKind::revoked));
    EXPECT_EQ(events, QStringList{"revoked"});

    const int requests = static_cast<int>(relay.upgrades().size());
    EXPECT_EQ(ask(false), MCPRemoteAPI::Failure::Kind::unauthorized) << "no token: no request";
    EXPECT_EQ(relay.upgrades().size(), requests);
}
