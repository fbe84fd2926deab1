#include "https_server.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <algorithm>

namespace testsupport {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 416: return "Range Not Satisfiable";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray header(const QByteArray& request, const QByteArray& name)
{
    for (const QByteArray& line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}


struct Certificates {
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey key;
    QString failure; // why they could not be made; empty when they were
};

// Runs openssl with the arguments in `dir`; the failure's text, empty on success.
QString runOpenssl(const QTemporaryDir& dir, const QStringList& arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return QStringLiteral("openssl ") + arguments.first() + QStringLiteral(" failed: ")
               + QString::fromUtf8(openssl.readAll());
    return {};
}

Certificates makeCertificates()
{
    Certificates made;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        made.failure = QStringLiteral("no temporary folder for the certificates");
        return made;
    }
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile extensions(dir.filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write("basicConstraints=critical,CA:FALSE\n"
                            "keyUsage=critical,digitalSignature\n"
                            "extendedKeyUsage=serverAuth\n"
                            "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
               < 0) {
        made.failure = QStringLiteral("the certificate extensions could not be written");
        return made;
    }
    extensions.close();
    const QList<QStringList> steps{
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
            + QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=Nalto Test Authority"), QStringLiteral("-addext"),
                          QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                          QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"),
                          QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem")},
        QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ecKey
            + QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                          QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("server.csr")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                    QStringLiteral("cert.pem")},
    };
    for (const QStringList& step : steps) {
        made.failure = runOpenssl(dir, step);
        if (!made.failure.isEmpty())
            return made;
    }
    QFile authorityFile(dir.filePath(QStringLiteral("ca.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
    QFile certFile(dir.filePath(QStringLiteral("cert.pem")));
    if (!authorityFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)
        || !certFile.open(QIODevice::ReadOnly)) {
        made.failure = QStringLiteral("the certificate files could not be read");
        return made;
    }
    made.authority = QSslCertificate(&authorityFile);
    made.key = QSslKey(&keyFile, QSsl::Ec);
    made.server = QSslCertificate(&certFile);
    if (made.authority.isNull() || made.key.isNull() || made.server.isNull())
        made.failure = QStringLiteral("the certificates or the key could not be parsed");
    return made;
}

// Made once per test process: every server of the process presents the same certificate.
const Certificates& certificates()
{
    static const Certificates made = makeCertificates();
    return made;
}

// What an answer sends at most at once; a large one is handed to the socket a slice at a time.
constexpr qint64 sendSlice = qint64(256) << 10;
// The bytes an answer keeps in the socket's buffers (before and after encryption) while it sends.
constexpr qint64 sendWindow = qint64(2) << 20;

} // namespace

// What is still to be sent on one connection, in order: a file of hundreds of megabytes goes out in
// slices as the earlier ones leave, neither copied whole nor encrypted in one go before its first byte.
struct HttpsServer::Outgoing {
    struct Piece {
        QByteArray bytes; // shared with the served file, not copied
        qint64 from = 0;
        qint64 to = 0;
    };
    QList<Piece> pieces;
    bool closeWhenSent = false; // closes the connection once everything before it is sent

    void add(const QByteArray& bytes, qint64 from = 0, std::optional<qint64> to = std::nullopt)
    {
        const qint64 end = to.value_or(bytes.size());
        if (end > from)
            pieces.append({bytes, from, end});
    }
};

void HttpsServer::send(QSslSocket* socket, Outgoing& outgoing)
{
    while (!outgoing.pieces.isEmpty() && socket->bytesToWrite() + socket->encryptedBytesToWrite() < sendWindow) {
        Outgoing::Piece& piece = outgoing.pieces.front();
        const qint64 length = std::min(sendSlice, piece.to - piece.from);
        if (socket->state() != QAbstractSocket::ConnectedState
            || socket->write(piece.bytes.constData() + piece.from, length) != length) {
            outgoing.pieces.clear(); // the client went away
            return;
        }
        piece.from += length;
        if (piece.from == piece.to)
            outgoing.pieces.removeFirst();
    }
    if (outgoing.pieces.isEmpty() && outgoing.closeWhenSent) {
        outgoing.closeWhenSent = false;
        socket->disconnectFromHost();
    }
}

QByteArray HttpsServer::etagOf(const QString& path, const QByteArray& body)
{
    // The kept body shares the served one's bytes, so a change to the served body detaches it: the
    // same data pointer means the same bytes.
    Tagged& tagged = m_etags[path];
    if (tagged.etag.isEmpty() || tagged.body.constData() != body.constData() || tagged.body.size() != body.size()) {
        tagged.body = body;
        tagged.etag = '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().left(16) + '"';
    }
    return tagged.etag;
}

std::optional<QByteArray> ServedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

HttpsServer::HttpsServer() = default;

HttpsServer::~HttpsServer() = default;

bool HttpsServer::start(QString* message)
{
    auto report = [message](const QString& text) {
        if (message)
            *message = text;
        return false;
    };
    const std::optional<QSslConfiguration> serverSide = serverTls(message);
    if (!serverSide)
        return false;
    m_serverTls = *serverSide;
    m_clientTls = clientTls();

    m_server = std::make_unique<QSslServer>();
    m_server->setSslConfiguration(m_serverTls);
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] {
        while (m_server->hasPendingConnections())
            handle(static_cast<QSslSocket*>(m_server->nextPendingConnection()));
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return report(QStringLiteral("listening failed: ") + m_server->errorString());
    return true;
}

void HttpsServer::serve(const QString& path, ServedFile file)
{
    // The ETag is worked out now, so that the first answer of a large file does not wait on it.
    etagOf(path, file.body);
    m_files.insert(path, std::move(file));
}

void HttpsServer::reply(const QString& path, int status, const QByteArray& body)
{
    ServedFile file;
    file.status = status;
    if (status == 200)
        file.body = body;
    else
        file.statusBody = body;
    serve(path, std::move(file));
}

ServedFile& HttpsServer::file(const QString& path)
{
    return m_files[path];
}

QUrl HttpsServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server ? m_server->serverPort() : 0).arg(path));
}

QUrl HttpsServer::plainUrl(const QString& path) const
{
    QUrl plain = url(path);
    plain.setScheme(QStringLiteral("http"));
    return plain;
}

QSslConfiguration HttpsServer::tlsConfiguration() const
{
    return m_clientTls;
}

QSslCertificate HttpsServer::certificateAuthority()
{
    return certificates().authority;
}

std::optional<QSslConfiguration> HttpsServer::serverTls(QString* message)
{
    const Certificates& made = certificates();
    if (!made.failure.isEmpty()) {
        if (message)
            *message = made.failure;
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(made.server);
    tls.setPrivateKey(made.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    return tls;
}

QSslConfiguration HttpsServer::clientTls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(certificates().authority);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

void HttpsServer::resumeStalled()
{
    for (const Stalled& stalled : std::as_const(m_stalled)) {
        const std::shared_ptr<Outgoing> outgoing = stalled.outgoing.lock();
        if (stalled.socket && outgoing) {
            outgoing->add(stalled.body, stalled.from);
            send(stalled.socket, *outgoing);
        }
    }
    m_stalled.clear();
}

void HttpsServer::handle(QSslSocket* socket)
{
    socket->setParent(m_server.get());
    auto buffer = std::make_shared<QByteArray>();
    auto outgoing = std::make_shared<Outgoing>();
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // The rest of a large answer follows as its earlier slices leave.
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket,
                     [socket, outgoing] { send(socket, *outgoing); });
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer, outgoing] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // The request's body, when it has one, is read whole before the answer.
        const qint64 length = header(buffer->left(end), "Content-Length").toLongLong();
        if (buffer->size() < end + 4 + length)
            return;
        const QByteArray request = buffer->left(end);
        const QByteArray body = buffer->mid(end + 4, length);
        buffer->remove(0, end + 4 + length);
        answer(socket, outgoing, request, body);
    });
}

void HttpsServer::answer(QSslSocket* socket, const std::shared_ptr<Outgoing>& outgoing, const QByteArray& request,
                         const QByteArray& body)
{
    const QList<QByteArray> lines = request.split('\n');
    const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
    ServedRequest served;
    served.method = words.value(0);
    served.path = words.size() > 1 ? QString::fromUtf8(words[1]) : QString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            served.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    served.body = body;
    served.range = header(request, "Range");
    served.ifRange = header(request, "If-Range");

    // The body, or the part of it from `from` to `to`.
    auto reply = [socket, &outgoing](int status, const QList<QByteArray>& headers, const QByteArray& body,
                                     qint64 from = 0, std::optional<qint64> to = std::nullopt) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reasonPhrase(status) + "\r\n";
        for (const QByteArray& line : headers)
            head += line + "\r\n";
        head += "\r\n";
        outgoing->add(head);
        outgoing->add(body, from, to);
        send(socket, *outgoing);
    };
    auto close = [socket, &outgoing] {
        outgoing->closeWhenSent = true;
        send(socket, *outgoing);
    };

    // Files are served by path; a query does not change which.
    auto found = m_files.find(served.path.section(u'?', 0, 0));
    if (found != m_files.end() && found->onRequest)
        found->onRequest(served, *found);
    if (found == m_files.end() || found->status == 404) {
        m_requests.append(served);
        reply(404, {"Content-Length: 9", "Connection: close"}, "Not found");
        close();
        return;
    }
    ServedFile& file = *found;
    const int status = file.statuses.isEmpty() ? file.status : file.statuses.takeFirst();
    if (file.silent) {
        m_requests.append(served);
        return;
    }
    if (!file.redirectTo.isEmpty()) {
        m_requests.append(served);
        reply(302, {"Location: " + file.redirectTo.toUtf8(), "Content-Length: 0"}, {});
        return;
    }
    if (status != 200) {
        m_requests.append(served);
        // An answer of 204 has no body by definition.
        const QByteArray answered = status == 204 ? QByteArray() : file.statusBody.value_or(QByteArrayLiteral("Failed"));
        reply(status, {"Content-Length: " + QByteArray::number(answered.size()), "Connection: close"}, answered);
        close();
        return;
    }

    const QByteArray etag = etagOf(found.key(), file.body);
    qint64 from = 0;
    if (file.ranges && served.range.startsWith("bytes=") && served.range.endsWith("-") &&
        (served.ifRange.isEmpty() || served.ifRange == etag)) {
        bool ok = false;
        from = served.range.mid(6, served.range.size() - 7).toLongLong(&ok);
        if (!ok)
            from = 0;
        if (from >= file.body.size() && !file.body.isEmpty()) {
            // Nothing of the file lies at or after the first byte asked for.
            m_requests.append(served);
            reply(416, {"Content-Range: bytes */" + QByteArray::number(file.body.size()), "Content-Length: 0"}, {});
            return;
        }
    }
    // The answer's part of the body: from `start` to its end, unless it is cut or stalls before.
    const qint64 start = std::clamp<qint64>(from, 0, file.body.size());
    const qint64 restSize = file.body.size() - start;
    QList<QByteArray> headers{"Content-Length: " + QByteArray::number(restSize), "ETag: " + etag};
    if (file.ranges)
        headers.append("Accept-Ranges: bytes");
    if (from > 0)
        headers.append("Content-Range: bytes " + QByteArray::number(from) + "-" +
                       QByteArray::number(file.body.size() - 1) + "/" + QByteArray::number(file.body.size()));

    qint64 sentEnd = file.body.size();
    bool cut = false;
    if (file.cutAfter) {
        sentEnd = start + std::min(restSize, std::max<qint64>(0, *file.cutAfter - from));
        file.cutAfter.reset();
        cut = true;
    } else if (file.stallAfter) {
        sentEnd = start + std::min(restSize, std::max<qint64>(0, *file.stallAfter - from));
        file.stallAfter.reset(); // the socket then stays open and silent
        m_stalled.append({socket, outgoing, file.body, sentEnd});
    }
    served.bodyBytes = sentEnd - start;
    m_requests.append(served);
    reply(from > 0 ? 206 : 200, headers, file.body, start, sentEnd);
    if (cut)
        close();
}

} // namespace testsupport
