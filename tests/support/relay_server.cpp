#include "relay_server.h"

#include "https_server.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace testsupport {

namespace {

const QString subprotocol = QStringLiteral("nalto.relay.v1");

QMap<QByteArray, QByteArray> headersOf(const QByteArray& head, QByteArray* path)
{
    QMap<QByteArray, QByteArray> headers;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    *path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    return headers;
}

// One unmasked text frame from the server side.
QByteArray textFrame(const QByteArray& payload)
{
    QByteArray frame(1, '\x81');
    if (payload.size() < 126) {
        frame.append(static_cast<char>(payload.size()));
    } else {
        frame.append('\x7e');
        frame.append(static_cast<char>((payload.size() >> 8) & 0xff));
        frame.append(static_cast<char>(payload.size() & 0xff));
    }
    return frame + payload;
}

} // namespace

RelayServer::RelayServer(Transport transport) : m_transport(transport) {}

RelayServer::~RelayServer()
{
    for (const Link& link : std::as_const(m_links)) {
        if (link.socket)
            link.socket->abort();
        if (link.raw)
            link.raw->abort();
    }
}

bool RelayServer::start(QString* message)
{
    m_webSockets = std::make_unique<QWebSocketServer>(QStringLiteral("relay"), QWebSocketServer::NonSecureMode);
    m_webSockets->setSupportedSubprotocols({subprotocol});
    QObject::connect(m_webSockets.get(), &QWebSocketServer::newConnection, m_webSockets.get(), [this] {
        while (m_webSockets->hasPendingConnections())
            adopt(m_webSockets->nextPendingConnection());
    });
    if (m_transport == Transport::tls) {
        const std::optional<QSslConfiguration> tls = HttpsServer::serverTls(message);
        if (!tls)
            return false;
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(*tls);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] {
        while (m_server->hasPendingConnections())
            accept(m_server->nextPendingConnection());
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        if (message)
            *message = QStringLiteral("listening failed: ") + m_server->errorString();
        return false;
    }
    return true;
}

QUrl RelayServer::baseURL() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/")
                    .arg(m_transport == Transport::tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_server ? m_server->serverPort() : 0));
}

QSslConfiguration RelayServer::clientTls()
{
    return HttpsServer::clientTls();
}

void RelayServer::accept(QTcpSocket* socket)
{
    socket->setParent(m_server.get());
    // The upgrade request is peeked at, not read, so that the WebSocket server reads it whole.
    auto watch = std::make_shared<QMetaObject::Connection>();
    *watch = QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, watch] {
        const QByteArray head = socket->peek(socket->bytesAvailable());
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        QObject::disconnect(*watch);
        upgrade(socket, head.left(end));
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void RelayServer::upgrade(QTcpSocket* socket, const QByteArray& head)
{
    Upgrade request;
    request.headers = headersOf(head, &request.path);
    request.accepted = request.headers.value("authorization") == "Bearer " + m_token.toUtf8();
    m_upgrades.append(request);
    if (!request.accepted) {
        socket->readAll();
        socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 26\r\n"
                      "Connection: close\r\n\r\n{\"error\":\"unauthorized\"}\r\n");
        socket->disconnectFromHost();
        return;
    }
    if (!m_silent) {
        m_webSockets->handleConnection(socket);
        return;
    }
    socket->readAll();
    const QByteArray accept =
        QCryptographicHash::hash(request.headers.value("sec-websocket-key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                 QCryptographicHash::Sha1)
            .toBase64();
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: "
                  + accept + "\r\nSec-WebSocket-Protocol: " + subprotocol.toUtf8() + "\r\n\r\n");
    if (m_welcome)
        socket->write(textFrame(R"({"type":"welcome","protocol":2,"deviceId":")" + m_welcome->toUtf8() + "\"}"));
    // From here on nothing is read: pings go unanswered.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    Link link;
    link.raw = socket;
    m_links.append(link);
}

void RelayServer::adopt(QWebSocket* socket)
{
    socket->setParent(m_webSockets.get());
    const int index = static_cast<int>(m_links.size());
    Link link;
    link.socket = socket;
    m_links.append(link);
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this, index](const QString& message) { received(index, message.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [this, index](const QByteArray& message) { received(index, message); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, index, socket] {
        m_links[index].closed = true;
        m_links[index].closeCode = static_cast<int>(socket->closeCode());
        socket->deleteLater();
    });
}

void RelayServer::received(int link, const QByteArray& message)
{
    if (m_recording)
        m_links[link].received.append(message);
    if (m_welcome && message.contains("\"hello\"") && QJsonDocument::fromJson(message).object().value(QLatin1String("type")) == QLatin1String("hello"))
        send(R"({"type":"welcome","protocol":2,"deviceId":")" + m_welcome->toUtf8() + "\"}", link);
    if (onMessage)
        onMessage(link, message);
}

RelayServer::Link* RelayServer::linkAt(int link)
{
    if (link < 0)
        link = static_cast<int>(m_links.size()) - 1;
    if (link < 0 || link >= m_links.size())
        return nullptr;
    Link& found = m_links[link];
    const bool open = found.socket ? found.socket->state() == QAbstractSocket::ConnectedState
                                   : found.raw && found.raw->state() == QAbstractSocket::ConnectedState;
    return open ? &found : nullptr;
}

int RelayServer::openLinks() const
{
    int open = 0;
    for (const Link& link : m_links)
        if ((link.socket && link.socket->state() == QAbstractSocket::ConnectedState)
            || (link.raw && link.raw->state() == QAbstractSocket::ConnectedState))
            ++open;
    return open;
}

bool RelayServer::send(const QByteArray& message, int link)
{
    Link* found = linkAt(link);
    if (!found)
        return false;
    if (found->socket)
        return found->socket->sendTextMessage(QString::fromUtf8(message)) > 0;
    return found->raw->write(textFrame(message)) > 0;
}

bool RelayServer::close(int code, int link)
{
    Link* found = linkAt(link);
    if (!found || !found->socket)
        return false;
    found->socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
    return true;
}

bool RelayServer::drop(int link)
{
    Link* found = linkAt(link);
    if (!found)
        return false;
    if (found->socket)
        found->socket->abort();
    else
        found->raw->abort();
    return true;
}

QList<QJsonObject> RelayServer::messages(const QString& type, int link) const
{
    QList<QJsonObject> found;
    if (link < 0)
        link = static_cast<int>(m_links.size()) - 1;
    if (link < 0 || link >= m_links.size())
        return found;
    for (const QByteArray& message : m_links[link].received) {
        const QJsonObject object = QJsonDocument::fromJson(message).object();
        if (object.value(QLatin1String("type")).toString() == type)
            found.append(object);
    }
    return found;
}

} // namespace testsupport
