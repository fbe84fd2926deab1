#pragma once
// A stand-in for the maker's relay service on 127.0.0.1, for the tests and benchmarks of the relay
// connector: a WebSocket server offering "nalto.relay.v1", plain (an "http" base) or behind TLS with
// the test authority's certificate (an "https" base; clients trust it through clientTls()). It reads
// each upgrade request first: a bearer token other than the one set is answered 401 by the relay
// itself; the rest goes to the WebSocket server. It can answer "hello" with "welcome" by itself, send
// any message, close a link with a code, drop it, or fall silent after the upgrade (answering
// neither pings nor anything else). Every upgrade request and every message received is recorded.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace testsupport {

class RelayServer {
public:
    enum class Transport { plain, tls };

    // One upgrade request as it arrived.
    struct Upgrade {
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        bool accepted = false;                // false: answered 401
    };

    // One accepted link.
    struct Link {
        QPointer<QWebSocket> socket; // none for a silent link
        QPointer<QTcpSocket> raw;    // a silent link's connection
        QList<QByteArray> received;  // every message, text and binary alike, in order
        bool closed = false;
        std::optional<int> closeCode; // the code this side saw when the link ended
    };

    explicit RelayServer(Transport transport = Transport::plain);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // False with a message when the certificate could not be made or the port not opened.
    bool start(QString* message = nullptr);

    QUrl baseURL() const; // http(s)://127.0.0.1:<port>/
    static QSslConfiguration clientTls();

    // The bearer token accepted; "token-1" at start.
    void setToken(const QString& token) { m_token = token; }
    // Answers each "hello" with a welcome for this device id (protocol 2); none: no welcome.
    void setWelcome(std::optional<QString> deviceId) { m_welcome = std::move(deviceId); }
    // Links opened from now on complete the upgrade and then answer nothing at all, pings included
    // (a welcome is still sent when set).
    void setSilent(bool silent) { m_silent = silent; }
    // Whether messages received are kept in links() (on at start; benchmarks turn it off).
    void setRecording(bool recording) { m_recording = recording; }
    // Called for every message received, after it is recorded.
    std::function<void(int link, const QByteArray& message)> onMessage;

    const QList<Upgrade>& upgrades() const { return m_upgrades; }
    const QList<Link>& links() const { return m_links; }
    int openLinks() const;

    // On link `link` (-1: the newest): sends a text message, closes with a code and no reason, or
    // drops the connection without a close. False when that link is not open.
    bool send(const QByteArray& message, int link = -1);
    bool close(int code, int link = -1);
    bool drop(int link = -1);

    // The messages of link `link` whose "type" is `type`, parsed.
    QList<QJsonObject> messages(const QString& type, int link = -1) const;

private:
    void accept(QTcpSocket* socket);
    void upgrade(QTcpSocket* socket, const QByteArray& head);
    void adopt(QWebSocket* socket);
    void received(int link, const QByteArray& message);
    Link* linkAt(int link);

    Transport m_transport;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QWebSocketServer> m_webSockets;
    QString m_token = QStringLiteral("token-1");
    std::optional<QString> m_welcome;
    bool m_silent = false;
    bool m_recording = true;
    QList<Upgrade> m_upgrades;
    QList<Link> m_links;
};

} // namespace testsupport
