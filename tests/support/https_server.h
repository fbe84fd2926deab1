#pragma once
// An HTTPS server on 127.0.0.1 for the tests of code that talks to web services: it serves files from
// memory under a certificate for 127.0.0.1 and localhost, issued by a certificate authority that test
// support makes once per test process with openssl, which only the test's own TLS configuration
// (tlsConfiguration()) trusts. A file can be served with or without Range support, be cut or stall
// after a number of bytes (once), answer with another status (and a body of the test's choosing) or a
// redirect, or never answer at all. Every request is recorded with its method, headers and body.
// A large file goes out in slices as the connection takes them, and its ETag is worked out once.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QSslServer;
class QSslSocket;

namespace testsupport {

struct ServedRequest;

struct ServedFile {
    QByteArray body;
    bool ranges = true;          // answers "Range" with 206 (honouring If-Range against its ETag), or 416
                                 // when the range starts at or past the end
    int status = 200;            // another status answers with that status and no file
    QList<int> statuses;         // the statuses of the next answers in turn, before `status` again
    std::optional<QByteArray> statusBody; // the body sent with another status ("Failed" when none)
    bool silent = false;         // reads the request and never answers it
    QString redirectTo;          // answers 302 with this Location
    std::optional<qint64> cutAfter;   // the next answer closes the connection after this many bytes of the file
    std::optional<qint64> stallAfter; // the next answer sends this many bytes of the file, then nothing
                                      // more until resumeStalled()
    // Called with each request before it is answered; may change how this one and later ones are
    // answered (a redirect that carries a value of the request, for example).
    std::function<void(const ServedRequest&, ServedFile&)> onRequest;
};

struct ServedRequest {
    QByteArray method;
    QString path;
    QList<std::pair<QByteArray, QByteArray>> headers; // as sent, in order

    QByteArray body;    // the request's body (as long as its Content-Length says)

    // The value of the first header of this name (any letter case); none when it was not sent.
    std::optional<QByteArray> header(const QByteArray& name) const;

    QByteArray range;   // the Range header, empty when none
    QByteArray ifRange; // the If-Range header
    qint64 bodyBytes = 0; // bytes of the file sent in answer
};

class HttpsServer {
public:
    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // False with a message when the certificate could not be made or the port not opened.
    bool start(QString* message = nullptr);

    void serve(const QString& path, ServedFile file);
    // Serves `body` at `path` with `status`: as the file for 200, as the status's body otherwise.
    void reply(const QString& path, int status, const QByteArray& body);
    ServedFile& file(const QString& path);

    QUrl url(const QString& path) const;        // https://127.0.0.1:<port><path>
    QUrl plainUrl(const QString& path) const;   // the same with http (for redirects that must fail)
    // The system's authorities and the test authority, with peer verification on.
    QSslConfiguration tlsConfiguration() const;
    // The test process's certificate authority, which issued the server's certificate.
    static QSslCertificate certificateAuthority();
    // For other servers of the tests on 127.0.0.1: the server side's configuration (the certificate
    // and its key; none, with the message, when they could not be made) and the client side's (the
    // system's authorities and the test authority, peer verification on).
    static std::optional<QSslConfiguration> serverTls(QString* message = nullptr);
    static QSslConfiguration clientTls();

    const QList<ServedRequest>& requests() const { return m_requests; }

    // Sends the rest of every stalled answer.
    void resumeStalled();

private:
    struct Outgoing;
    // A body's ETag, kept while the body is the same bytes (as shared data, which a change detaches).
    struct Tagged {
        QByteArray body;
        QByteArray etag;
    };

    void handle(QSslSocket* socket);
    void answer(QSslSocket* socket, const std::shared_ptr<Outgoing>& outgoing, const QByteArray& request,
                const QByteArray& body);
    QByteArray etagOf(const QString& path, const QByteArray& body);
    static void send(QSslSocket* socket, Outgoing& outgoing);

    std::unique_ptr<QSslServer> m_server;
    QSslConfiguration m_serverTls;
    QSslConfiguration m_clientTls;
    QHash<QString, ServedFile> m_files;
    QList<ServedRequest> m_requests;
    QHash<QString, Tagged> m_etags;
    struct Stalled {
        QPointer<QSslSocket> socket;
        std::weak_ptr<Outgoing> outgoing;
        QByteArray body; // the rest is the body from `from` on
        qint64 from = 0;
    };
    QList<Stalled> m_stalled;
};

} // namespace testsupport
