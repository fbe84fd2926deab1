#include "brisko/relay/mcp_remote_client.h"

#include "brisko/relay/mcp_queue_key_store.h"
#include "brisko/relay/mcp_remote_protocol.h"
#include "platform/clock/clock.h"
#include "platform/power/wake_watch.h"

#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

namespace brisko {

namespace {

using EventKind = MCPRemoteSession::Event::Kind;
using EffectKind = MCPRemoteSession::Effect::Kind;
using SessionEvent = MCPRemoteSession::Event;

std::unique_ptr<QObject> watchWaking(std::function<void()> happened)
{
    auto watch = std::make_unique<platform::power::WakeWatch>();
    QObject::connect(watch.get(), &platform::power::WakeWatch::woke, watch.get(), std::move(happened));
    return watch;
}

std::unique_ptr<QObject> watchNetwork(std::function<void()> happened)
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return nullptr;
    auto watch = std::make_unique<QObject>();
    QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, watch.get(),
                     [happened = std::move(happened)](QNetworkInformation::Reachability reachability) {
                         if (reachability == QNetworkInformation::Reachability::Online)
                             happened();
                     });
    return watch;
}

QString seconds(Seconds duration)
{
    return QString::number(duration.count(), 'f', 3) + QStringLiteral(" s");
}


} // namespace

MCPRemoteClient::MCPRemoteClient(MCPServer server, RelayIdentity relay, MCPRemoteAccount account, Options options,
                                 QObject* parent)
    : QObject(parent)
    , m_server(std::move(server))
    , m_relay(std::move(relay))
    , m_texts(RelayTexts::from(m_server.identity(), m_relay))
    , m_account(std::move(account))
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : &platform::clock::systemClock())
    , m_session(m_options.random,
                [clock = m_clock] {
                    return MCPRemoteSession::Clock::time_point(std::chrono::milliseconds(clock->now().toMSecsSinceEpoch()));
                })
    , m_network(new QNetworkAccessManager(this))
{
    const QLoggingCategory& category = m_server.identity().logger();
    m_eventSink = [&category](const MCPRemoteEvent& event) { log(event, category); };
    if (!m_options.wakeWatch)
        m_options.wakeWatch = watchWaking;
    if (!m_options.networkWatch)
        m_options.networkWatch = watchNetwork;
    m_reconnectTimer = m_clock->makeTimer();
    m_pingTimer = m_clock->makeTimer();
    m_handshakeTimer = m_clock->makeTimer();
    connect(m_reconnectTimer.get(), &platform::clock::Timer::timeout, this, [this] { apply(SessionEvent::of(EventKind::retry)); });
}

MCPRemoteClient::~MCPRemoteClient()
{
    // Releasing the client does no closing work: the link just goes with it.
    ++m_generation;
    if (m_socket)
        disconnect(m_socket, nullptr, this, nullptr);
}

void MCPRemoteClient::configure(Handler handler, Notify notify, std::function<void()> accountChanged)
{
    m_handler = std::move(handler);
    m_notify = notify ? std::move(notify) : Notify([](const QString&) {});
    m_accountChanged = accountChanged ? std::move(accountChanged) : std::function<void()>([] {});
    setRegistered(m_account.isRegistered());
}

// The state machine --------------------------------------------------------------------------------

void MCPRemoteClient::apply(const SessionEvent& event)
{
    const std::vector<MCPRemoteSession::Effect> effects = m_session.handle(event);
    setPhase(m_session.phase());
    for (const MCPRemoteSession::Effect& effect : effects) {
        switch (effect.kind) {
        case EffectKind::stop:
            closeSocket();
            stopObservers();
            break;
        case EffectKind::clearAccount:
            m_account.clear();
            setRegistered(false);
            report(MCPRemoteEvents::Revoked{});
            break;
        case EffectKind::reportReplaced:
            report(MCPRemoteEvents::Replaced{});
            m_notify(m_texts.replacedNotice());
            break;
        case EffectKind::reportUpdateRequired:
            report(MCPRemoteEvents::UpdateRequired{});
            if (!m_wasRefusedForVersion) {
                m_wasRefusedForVersion = true;
                m_onUpdateRequired(true);
            }
            break;
        case EffectKind::connect:
            connectLink();
            break;
        case EffectKind::scheduleReconnect:
            closeSocket();
            report(MCPRemoteEvents::Reconnecting{static_cast<int>(m_session.attempt()), effect.delay});
            m_reconnectTimer->start(effect.delay);
            break;
        }
    }
}

void MCPRemoteClient::report(const MCPRemoteEvent& event)
{
    if (m_eventSink)
        m_eventSink(event);
}

void MCPRemoteClient::setPhase(const MCPRemoteSession::Phase& phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void MCPRemoteClient::setRegistered(bool registered)
{
    if (registered == m_isRegistered)
        return;
    m_isRegistered = registered;
    emit isRegisteredChanged();
}

// The link -----------------------------------------------------------------------------------------

void MCPRemoteClient::connectLink()
{
    closeSocket();
    const Result<std::optional<QString>, KeychainError> token = m_account.deviceToken();
    if (!token) {
        // The keyring may well hold the token: try again later and forget nothing.
        qCWarning(m_server.identity().logger(), "Relay not connecting: the keyring could not be read (%s)",
                  qUtf8Printable(token.error().description()));
        apply(SessionEvent::of(EventKind::failed));
        return;
    }
    if (!token->has_value()) {
        apply(SessionEvent::of(EventKind::unauthorized));
        return;
    }
    if (m_relay.queue && !m_queueKey)
        m_queueKey = MCPQueueCrypto::deviceKey(m_relay, m_server.identity().logger());

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(MCPRemoteProtocol::maxMessageBytes);
    socket->setSslConfiguration(m_options.tls);
    m_socket = socket;
    QNetworkRequest request(m_account.socketURL());
    request.setRawHeader("Authorization", "Bearer " + (*token)->toUtf8());
    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols({m_relay.subprotocol});

    const QByteArray hello =
        MCPRemoteProtocol::hello(m_server, m_server.identity().serverVersion, m_account.deviceName(),
                                 m_queueKey ? std::optional<QByteArray>(m_queueKey->publicKey()) : std::nullopt);

    m_delivery.reset();
    if (m_handler && m_queueKey && m_relay.queue) {
        const MCPQueueKey key = *m_queueKey;
        const QByteArray info = m_relay.queue->hkdfInfo;
        m_delivery = std::make_shared<MCPQueueDelivery>(
            m_account.ledger(), [account = m_account](const MCPQueueLedger& ledger) mutable { account.setLedger(ledger); },
            [key, info](const QString& sealed) { return MCPQueueCrypto::open(sealed, key, info); }, m_handler,
            *m_relay.queue, m_texts, m_notify);
    }

    const quint64 generation = m_generation;
    m_linkEnded = false;
    m_closeReceived = false;
    m_socketError.clear();
    connect(socket, &QWebSocket::connected, this, [this, generation, hello] { opened(generation, hello); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, generation](const QString& message) { receive(generation, message.toUtf8()); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, generation](const QByteArray& message) { receive(generation, message); });
    // Qt answers a close from the relay with its own, announced by aboutToClose; only then does the
    // socket's close code (1000 until then) come from the relay.
    connect(socket, &QWebSocket::aboutToClose, this, [this, generation] {
        if (generation == m_generation)
            m_closeReceived = true;
    });
    connect(socket, &QWebSocket::pong, this, [this, generation] {
        if (generation == m_generation)
            m_awaitingPong = false;
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, generation, socket] {
        if (generation != m_generation)
            return;
        m_socketError = socket->errorString();
        // A failure before the link opened brings no "disconnected"; one after it does, next.
        QTimer::singleShot(0, this, [this, generation] { ended(generation); });
    });
    connect(socket, &QWebSocket::disconnected, this, [this, generation] { ended(generation); });
    m_handshakeTimer->disconnect(this);
    connect(m_handshakeTimer.get(), &platform::clock::Timer::timeout, this, [this, generation, socket] {
        if (generation != m_generation)
            return;
        m_socketError = QStringLiteral("The relay did not complete the handshake in time.");
        socket->abort();
        ended(generation);
    });
    m_handshakeTimer->start(m_options.handshakeTimeout);
    socket->open(request, handshake);
}

void MCPRemoteClient::closeSocket()
{
    ++m_generation;
    m_reconnectTimer->stop();
    m_pingTimer->stop();
    m_handshakeTimer->stop();
    m_inbox.clear();
    m_busy = false;
    if (!m_socket)
        return;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        // The relay's answer to the close ends it; a relay that never answers does not keep it.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(std::chrono::seconds(5), socket, &QObject::deleteLater);
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

void MCPRemoteClient::opened(quint64 generation, const QByteArray& hello)
{
    if (generation != m_generation || !m_socket)
        return;
    m_handshakeTimer->stop();
    m_socket->sendTextMessage(QString::fromUtf8(hello));
    apply(SessionEvent::of(EventKind::opened));
    if (generation != m_generation)
        return;
    m_awaitingPong = false;
    m_pingTimer->disconnect(this);
    connect(m_pingTimer.get(), &platform::clock::Timer::timeout, this, [this, generation] { ping(generation); });
    m_pingTimer->start(m_options.pingInterval);
}

void MCPRemoteClient::ping(quint64 generation)
{
    if (generation != m_generation || !m_socket || m_linkEnded)
        return;
    if (m_awaitingPong) {
        // The last ping went unanswered for a whole interval: the link is dead.
        m_linkEnded = true;
        report(MCPRemoteEvents::Disconnected{std::nullopt});
        apply(SessionEvent::of(EventKind::failed));
        return;
    }
    m_awaitingPong = true;
    m_socket->ping();
    m_pingTimer->start(m_options.pingInterval);
}

void MCPRemoteClient::ended(quint64 generation)
{
    if (generation != m_generation || m_linkEnded)
        return;
    m_linkEnded = true;
    m_handshakeTimer->stop();
    m_pingTimer->stop();
    LinkEnd end;
    end.unauthorized = isUnauthorizedHandshake(m_socketError);
    if (m_socket && m_closeReceived && !end.unauthorized) {
        // Read as a number: the relay's codes lie outside Qt's enumeration.
        const int code = static_cast<int>(m_socket->closeCode());
        if (code != 0)
            end.code = code;
    }
    // Messages that came before the end are handled first.
    m_inbox.append(end);
    pump();
}

void MCPRemoteClient::receive(quint64 generation, const QByteArray& message)
{
    if (generation != m_generation || m_linkEnded)
        return;
    m_inbox.append(message);
    pump();
}

void MCPRemoteClient::pump()
{
    if (m_pumping)
        return;
    m_pumping = true;
    while (!m_busy && !m_inbox.isEmpty()) {
        const Inbound next = m_inbox.takeFirst();
        if (const auto* message = std::get_if<QByteArray>(&next))
            handle(*message);
        else
            finish(std::get<LinkEnd>(next));
    }
    m_pumping = false;
}

void MCPRemoteClient::finish(const LinkEnd& end)
{
    report(MCPRemoteEvents::Disconnected{end.code});
    if (end.code == MCPRemoteProtocol::CloseCode::protocolMismatch)
        protocolRejected();
    if (end.unauthorized)
        apply(SessionEvent::of(EventKind::unauthorized));
    else if (end.code)
        apply(SessionEvent::closed(*end.code));
    else
        apply(SessionEvent::of(EventKind::failed));
}

void MCPRemoteClient::protocolRejected()
{
    report(MCPRemoteEvents::ProtocolRejected{});
    qCCritical(m_server.identity().logger(), "%s rejected this version of the relay protocol", qUtf8Printable(m_relay.host));
}

bool MCPRemoteClient::isUnauthorizedHandshake(const QString& socketError)
{
    // Qt words it "… Unhandled http status code: 401 (Unauthorized)."
    static const QRegularExpression status(QStringLiteral("http status code: (\\d{3})\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = status.match(socketError);
    return match.hasMatch() && match.captured(1) == u"401";
}

// Inbound messages ---------------------------------------------------------------------------------

void MCPRemoteClient::handle(const QByteArray& bytes)
{
    const std::optional<MCPRemoteProtocol::InboundMessage> message =
        MCPRemoteProtocol::decode(bytes, m_server.identity().clientMetaKey);
    if (!message)
        return;
    if (const auto* welcome = std::get_if<MCPRemoteProtocol::Inbound::Welcome>(&*message)) {
        m_account.setDeviceId(welcome->deviceId);
        if (m_wasRefusedForVersion) {
            m_wasRefusedForVersion = false;
            m_onUpdateRequired(false);
        }
        apply(SessionEvent::welcome(welcome->deviceId));
        report(MCPRemoteEvents::Connected{welcome->deviceId});
    } else if (const auto* request = std::get_if<MCPRemoteProtocol::Inbound::Request>(&*message)) {
        if (m_handler)
            runLive(request->rid, request->payload);
    } else if (const auto* deliver = std::get_if<MCPRemoteProtocol::Inbound::Deliver>(&*message)) {
        runQueued(deliver->qid, deliver->sealed);
    } else if (const auto* goodbye = std::get_if<MCPRemoteProtocol::Inbound::Goodbye>(&*message)) {
        if (goodbye->reason == MCPRemoteProtocol::GoodbyeReason::protocolMismatch)
            protocolRejected();
        apply(SessionEvent::goodbye(goodbye->reason));
    } else if (const auto* event = std::get_if<MCPRemoteProtocol::Event>(&*message)) {
        handleEvent(*event);
        if (m_socket)
            m_socket->sendTextMessage(QString::fromUtf8(MCPRemoteProtocol::eventAck(event->id)));
    }
}

void MCPRemoteClient::runLive(const QString& rid, const QByteArray& payload)
{
    QElapsedTimer started;
    started.start();
    QPointer<MCPRemoteClient> client(this);
    QPointer<QWebSocket> socket = m_socket;
    const QString appName = m_texts.appName;
    const QString metaKey = m_server.identity().clientMetaKey;
    // The answer goes back on the socket the request came from, even after the link changed.
    MCPRemoteCalls::invoke(payload, m_handler,
                           [client, socket, started, rid, payload, appName, metaKey](const QByteArray& response) {
                               if (client) {
                                   const MCPRemoteCalls::Description call = MCPRemoteCalls::describe(payload);
                                   const MCPRemoteCalls::Outcome outcome = MCPRemoteCalls::outcome(response, appName);
                                   client->report(MCPRemoteEvents::Request{
                                       call.method, call.tool, outcome.ok, outcome.error,
                                       std::chrono::nanoseconds(started.nsecsElapsed()),
                                       MCPRemoteCalls::client(payload, metaKey)});
                               }
                               if (socket)
                                   socket->sendTextMessage(
                                       QString::fromUtf8(MCPRemoteProtocol::response(rid, response, appName)));
                           });
}

void MCPRemoteClient::runQueued(const QString& qid, const QString& sealed)
{
    if (!m_delivery) {
        if (m_socket)
            m_socket->sendTextMessage(QString::fromUtf8(
                MCPRemoteProtocol::ack(qid, false, QStringLiteral("No offline queue"))));
        return;
    }
    m_busy = true;
    const quint64 generation = m_generation;
    QPointer<MCPRemoteClient> client(this);
    QPointer<QWebSocket> socket = m_socket;
    m_delivery->deliver(qid, sealed, [client, socket, generation, qid](const MCPQueueDelivery::Result& result) {
        if (client)
            client->report(MCPRemoteEvents::Delivered{qid, result.outcome.ok, result.outcome.error, result.replayed});
        if (socket)
            socket->sendTextMessage(
                QString::fromUtf8(MCPRemoteProtocol::ack(qid, result.outcome.ok, result.outcome.error)));
        if (client && generation == client->m_generation) {
            client->m_busy = false;
            // Later messages of the link go on after this call, never inside it.
            QTimer::singleShot(0, client, [client] {
                if (client)
                    client->pump();
            });
        }
    });
}

void MCPRemoteClient::handleEvent(const MCPRemoteProtocol::Event& event)
{
    if (m_seenEvents.contains(event.id))
        return;
    m_seenEvents.append(event.id);
    while (m_seenEvents.size() > rememberedEvents)
        m_seenEvents.removeFirst();
    switch (event.kind) {
    case MCPRemoteProtocol::Event::Kind::paired:
        report(MCPRemoteEvents::Paired{MCPRemoteAPI::ConnectedApp::displayName(event.clientName, event.host)});
        m_notify(m_texts.connectedNotice(event.clientName, event.host));
        ++m_connectedAppsRevision;
        emit connectedAppsRevisionChanged();
        break;
    }
}

// Watches and switches -----------------------------------------------------------------------------

void MCPRemoteClient::startObservers()
{
    QPointer<MCPRemoteClient> client(this);
    if (!m_wakeWatch)
        m_wakeWatch = m_options.wakeWatch([client] {
            if (client)
                client->apply(SessionEvent::of(EventKind::wake));
        });
    if (!m_networkWatch)
        m_networkWatch = m_options.networkWatch([client] {
            if (client)
                client->apply(SessionEvent::of(EventKind::networkAvailable));
        });
}

void MCPRemoteClient::stopObservers()
{
    m_wakeWatch.reset();
    m_networkWatch.reset();
}

bool MCPRemoteClient::isEnabled() const
{
    return m_account.isEnabled() && m_account.isRegistered();
}

void MCPRemoteClient::setEnabled(bool enabled)
{
    setRegistered(m_account.isRegistered());
    if (enabled == m_session.isEnabled())
        return;
    if (!enabled) {
        stopObservers();
        apply(SessionEvent::of(EventKind::disable));
        return;
    }
    if (!m_handler)
        return;
    startObservers();
    apply(SessionEvent::of(EventKind::enable));
}

Status<MCPRemoteAPI::Failure> MCPRemoteClient::turnOn()
{
    const Result<std::optional<QString>, KeychainError> token = m_account.deviceToken();
    if (token && !token->has_value())
        return fail(MCPRemoteAPI::Failure::of(MCPRemoteAPI::Failure::Kind::unauthorized));
    m_account.setEnabled(true);
    setRegistered(true);
    m_accountChanged();
    return {};
}

void MCPRemoteClient::turnOff()
{
    setEnabled(false);
    m_account.setEnabled(false);
    m_accountChanged();
}

bool MCPRemoteClient::pauseForAccountChange()
{
    if (!m_session.isEnabled())
        return false;
    setEnabled(false);
    return true;
}

void MCPRemoteClient::tokenDidChange(bool resume)
{
    setRegistered(m_account.isRegistered());
    m_accountChanged();
    const Result<std::optional<QString>, KeychainError> token = m_account.deviceToken();
    if (resume && token && token->has_value())
        setEnabled(true);
}

void MCPRemoteClient::reconnect()
{
    if (m_phase.kind != MCPRemoteSession::Phase::Kind::replaced)
        return;
    startObservers();
    apply(SessionEvent::of(EventKind::reconnect));
}

QString MCPRemoteClient::deviceName() const
{
    return m_account.deviceName();
}

void MCPRemoteClient::setDeviceName(const QString& name)
{
    const QString before = m_account.deviceName();
    m_account.setDeviceName(name);
    if (m_account.deviceName() != before)
        emit deviceNameChanged();
}

// The device API -----------------------------------------------------------------------------------

MCPRemoteAPI MCPRemoteClient::api()
{
    MCPRemoteAPI::Options options;
    options.tls = m_options.tls;
    return MCPRemoteAPI(m_account.relay().baseURL, *m_network, options);
}

template <typename T, typename Call>
void MCPRemoteClient::withToken(MCPRemoteAPI::Done<T> done, Call call)
{
    const Result<std::optional<QString>, KeychainError> token = m_account.deviceToken();
    if (!token) {
        done(fail(MCPRemoteAPI::Failure::network(token.error().description())));
        return;
    }
    if (!token->has_value()) {
        done(fail(MCPRemoteAPI::Failure::of(MCPRemoteAPI::Failure::Kind::unauthorized)));
        return;
    }
    const QString used = **token;
    QPointer<MCPRemoteClient> client(this);
    // Counted until the caller has its answer.
    ++m_requestsInFlight;
    call(api(), used, [client, used, done = std::move(done)](Result<T, MCPRemoteAPI::Failure> result) {
        if (client)
            --client->m_requestsInFlight;
        if (!result && result.error().kind == MCPRemoteAPI::Failure::Kind::unauthorized && client) {
            // Someone may have signed in again meanwhile: only the token that was refused is forgotten.
            const Result<std::optional<QString>, KeychainError> stored = client->m_account.deviceToken();
            if (stored && *stored == std::optional<QString>(used))
                client->apply(SessionEvent::of(EventKind::unauthorized));
        }
        done(std::move(result));
    });
}

void MCPRemoteClient::connectedApps(MCPRemoteAPI::Done<QList<MCPRemoteAPI::ConnectedApp>> done)
{
    withToken<QList<MCPRemoteAPI::ConnectedApp>>(std::move(done), [](MCPRemoteAPI api, const QString& token, auto then) {
        api.connectedApps(token, std::move(then));
    });
}

void MCPRemoteClient::revoke(const QString& appId, MCPRemoteAPI::Done<std::monostate> done)
{
    withToken<std::monostate>(std::move(done), [appId](MCPRemoteAPI api, const QString& token, auto then) {
        api.revoke(appId, token, std::move(then));
    });
}

void MCPRemoteClient::revokeAll(MCPRemoteAPI::Done<int> done)
{
    withToken<int>(std::move(done), [](MCPRemoteAPI api, const QString& token, auto then) {
        api.revokeAll(token, std::move(then));
    });
}

// The log ------------------------------------------------------------------------------------------

void MCPRemoteClient::log(const MCPRemoteEvent& event, const QLoggingCategory& category)
{
    using namespace MCPRemoteEvents;
    std::visit(
        [&category](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Connected>) {
                qCInfo(category, "Relay connected as %s", qUtf8Printable(e.deviceId));
            } else if constexpr (std::is_same_v<E, Disconnected>) {
                qCInfo(category, "Relay disconnected (%s)",
                       qUtf8Printable(e.code ? QString::number(*e.code) : QStringLiteral("no close code")));
            } else if constexpr (std::is_same_v<E, Reconnecting>) {
                qCInfo(category, "Relay reconnect %d in %s", e.attempt, qUtf8Printable(seconds(e.after)));
            } else if constexpr (std::is_same_v<E, Request>) {
                qCInfo(category, "Relay %s %s ok=%s %s", qUtf8Printable(e.method),
                       qUtf8Printable(e.tool.value_or(QStringLiteral("-"))), e.ok ? "true" : "false",
                       qUtf8Printable(seconds(e.duration)));
            } else if constexpr (std::is_same_v<E, Delivered>) {
                qCInfo(category, "Relay queued %s ok=%s replayed=%s", qUtf8Printable(e.qid), e.ok ? "true" : "false",
                       e.replayed ? "true" : "false");
            } else if constexpr (std::is_same_v<E, Paired>) {
                qCInfo(category, "Relay paired %s", qUtf8Printable(e.app));
            } else if constexpr (std::is_same_v<E, Revoked>) {
                qCInfo(category, "Relay revoked this computer's token; connect again in Settings");
            } else if constexpr (std::is_same_v<E, ProtocolRejected>) {
                qCCritical(category, "Relay protocol rejected");
            } else if constexpr (std::is_same_v<E, Replaced>) {
                qCInfo(category, "Relay socket replaced by another connection; not reconnecting");
            } else if constexpr (std::is_same_v<E, UpdateRequired>) {
                qCInfo(category, "Relay no longer serves this app version; not reconnecting until it updates");
            }
        },
        event);
}

} // namespace brisko
