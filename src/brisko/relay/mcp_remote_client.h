#pragma once
// The relay connector: this computer's one WebSocket to the maker's relay service, over which cloud AI
// apps reach the same MCP tools that local AI apps reach through the socket. It owns the link's
// mechanics (the socket, "hello", the inbound messages one at a time, keep-alive pings, the reconnect
// timer, the wake and network watches) and carries out what the state machine `MCPRemoteSession`
// decides; every decision to reconnect, give up or forget the registration is the state machine's.
// Live calls run side by side; queued calls one at a time before the next inbound message.
//
// A main-thread object. Each link has a generation number, raised whenever a link is closed: what an
// older link still delivers (messages, endings, pongs) is ignored, while a call already running
// finishes and answers on the socket it came from.

#include "base/result.h"
#include "brisko/mcp/mcp_server.h"
#include "brisko/relay/mcp_queue_crypto.h"
#include "brisko/relay/mcp_queue_delivery.h"
#include "brisko/relay/mcp_remote_account.h"
#include "brisko/relay/mcp_remote_api.h"
#include "brisko/relay/mcp_remote_calls.h"
#include "brisko/relay/mcp_remote_event.h"
#include "brisko/relay/mcp_remote_session.h"
#include "brisko/relay/relay_identity.h"
#include "brisko/relay/relay_texts.h"
#include "brisko/relay/relay_token_observer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QWebSocket;

namespace platform::clock {
class Clock;
class Timer;
} // namespace platform::clock

namespace brisko {

struct MCPRemoteClientOptions {
    // A watch for one kind of happening: made when the connector starts watching, dropped when it
    // stops; it calls `happened` on the main thread. May give none (nothing to watch).
    using Watch = std::function<std::unique_ptr<QObject>(std::function<void()> happened)>;

    // The TLS configuration of the link and the device API; peer verification stays on.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    std::chrono::milliseconds pingInterval = std::chrono::seconds(30);
    std::chrono::milliseconds handshakeTimeout = std::chrono::seconds(30);
    // The reconnect, ping and handshake timers and the time of the replaced rule; the system clock
    // when none. Must outlive the client.
    platform::clock::Clock* clock = nullptr;
    // The back-off's jitter in [-1, 1]; uniform when none.
    MCPRemoteSession::Random random;
    // The computer waking (logind's PrepareForSleep(false) on the system bus when none) and the
    // network becoming reachable (QNetworkInformation turning online when none; nothing watched
    // without a backend).
    Watch wakeWatch;
    Watch networkWatch;
};

class MCPRemoteClient : public QObject, public RelayTokenObserver {
    Q_OBJECT
    Q_PROPERTY(bool isRegistered READ isRegistered NOTIFY isRegisteredChanged)
    Q_PROPERTY(int connectedAppsRevision READ connectedAppsRevision NOTIFY connectedAppsRevisionChanged)
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)

public:
    using Handler = MCPRemoteCalls::Handler;
    using Notify = std::function<void(const QString& text)>;
    using EventSink = std::function<void(const MCPRemoteEvent& event)>;
    using Options = MCPRemoteClientOptions;

    static constexpr qsizetype rememberedEvents = 100;

    // `account` is the registration store over `relay`. The event sink writes each event to the MCP
    // log category until another is set.
    MCPRemoteClient(MCPServer server, RelayIdentity relay, MCPRemoteAccount account, Options options = {},
                    QObject* parent = nullptr);
    ~MCPRemoteClient() override;

    // Installs the request handler and the app's callbacks; until then the link stays off.
    void configure(Handler handler, Notify notify, std::function<void()> accountChanged);
    void setEventSink(EventSink sink) { m_eventSink = std::move(sink); }
    // Told true (once) when the relay refuses this app version, false at the next welcome after that.
    void setOnUpdateRequired(std::function<void(bool)> onUpdateRequired) { m_onUpdateRequired = std::move(onUpdateRequired); }

    const MCPRemoteSession::Phase& phase() const { return m_phase; }
    bool isRegistered() const { return m_isRegistered; }
    int connectedAppsRevision() const { return m_connectedAppsRevision; }
    const RelayTexts& texts() const { return m_texts; }
    MCPRemoteAccount& account() { return m_account; }

    // The user's switch is on and this computer is registered.
    bool isEnabled() const;
    // The app's wish for the link (its MCP switch and isEnabled()); switching on needs a handler.
    void setEnabled(bool enabled);
    // The user switches the connector on: `unauthorized` without a device token, changing nothing.
    Status<MCPRemoteAPI::Failure> turnOn();
    void turnOff();
    // Only while the link was taken over elsewhere (phase `replaced`).
    void reconnect();

    bool pauseForAccountChange() override;
    void tokenDidChange(bool resume) override;

    // This computer's name towards the relay; a new one goes with the next "hello".
    QString deviceName() const;
    void setDeviceName(const QString& name);

    // The device API with the stored token: `unauthorized` without a request when none is stored. A
    // 401 answer forgets the registration only while the token used is still the stored one.
    void connectedApps(MCPRemoteAPI::Done<QList<MCPRemoteAPI::ConnectedApp>> done);
    void revoke(const QString& appId, MCPRemoteAPI::Done<std::monostate> done);
    void revokeAll(MCPRemoteAPI::Done<int> done);
    // Device API requests sent whose answer has not been handed to their caller yet.
    int requestsInFlight() const { return m_requestsInFlight; }

    // Writes one event to `log`.
    static void log(const MCPRemoteEvent& event, const QLoggingCategory& log);
    // Whether a WebSocket handshake failed because the relay answered 401. Qt reports the status only
    // inside the socket's error text, so this reads it there.
    static bool isUnauthorizedHandshake(const QString& socketError);

signals:
    void phaseChanged();
    void isRegisteredChanged();
    void connectedAppsRevisionChanged();
    void deviceNameChanged();

private:
    struct LinkEnd {
        bool unauthorized = false;
        std::optional<int> code;
    };
    using Inbound = std::variant<QByteArray, LinkEnd>;

    void apply(const MCPRemoteSession::Event& event);
    void report(const MCPRemoteEvent& event);
    void setPhase(const MCPRemoteSession::Phase& phase);
    void setRegistered(bool registered);

    void connectLink();
    void closeSocket();
    void opened(quint64 generation, const QByteArray& hello);
    void ended(quint64 generation);
    void ping(quint64 generation);
    void receive(quint64 generation, const QByteArray& message);
    void pump();
    void handle(const QByteArray& message);
    void finish(const LinkEnd& end);
    // The relay refused this version of the protocol, by goodbye or by close code.
    void protocolRejected();
    void runLive(const QString& rid, const QByteArray& payload);
    void runQueued(const QString& qid, const QString& sealed);
    void handleEvent(const MCPRemoteProtocol::Event& event);

    void startObservers();
    void stopObservers();

    template <typename T, typename Call>
    void withToken(MCPRemoteAPI::Done<T> done, Call call);
    MCPRemoteAPI api();

    MCPServer m_server;
    RelayIdentity m_relay;
    RelayTexts m_texts;
    MCPRemoteAccount m_account;
    Options m_options;
    platform::clock::Clock* m_clock;
    MCPRemoteSession m_session;
    MCPRemoteSession::Phase m_phase;
    bool m_isRegistered = false;
    int m_connectedAppsRevision = 0;
    int m_requestsInFlight = 0;

    Handler m_handler;
    Notify m_notify = [](const QString&) {};
    std::function<void()> m_accountChanged = [] {};
    EventSink m_eventSink;
    std::function<void(bool)> m_onUpdateRequired = [](bool) {};
    bool m_wasRefusedForVersion = false;

    QPointer<QWebSocket> m_socket;
    quint64 m_generation = 0;
    std::unique_ptr<platform::clock::Timer> m_reconnectTimer;
    std::unique_ptr<platform::clock::Timer> m_pingTimer;
    std::unique_ptr<platform::clock::Timer> m_handshakeTimer;
    bool m_awaitingPong = false;
    bool m_linkEnded = false;
    bool m_closeReceived = false;
    QString m_socketError;
    QList<Inbound> m_inbox;
    bool m_busy = false;    // a queued call runs; later messages wait
    bool m_pumping = false;

    std::shared_ptr<MCPQueueDelivery> m_delivery;
    std::optional<MCPQueueKey> m_queueKey;
    std::unique_ptr<QObject> m_wakeWatch;
    std::unique_ptr<QObject> m_networkWatch;
    QStringList m_seenEvents;
    QNetworkAccessManager* m_network;
};

} // namespace brisko
