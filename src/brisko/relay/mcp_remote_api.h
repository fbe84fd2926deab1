#pragma once
// The client of the relay service's small HTTPS device API: with this computer's device token as bearer
// token it lists the AI apps ("grants") that may reach this computer through the relay, revokes one, or
// revokes all. Also the records the relay and the account service hand out and the API's failures.
//
// Requests go over Qt Network on the calling thread's event loop (the main thread in the app); the
// server's certificate is always checked, against the system's authorities or those of the TLS
// configuration given. The device token is never sent in the clear: a base address that is not https
// fails every call before any connection is made, except plain http to a loopback host (tests).

#include "base/result.h"
#include "brisko/relay/transport_failure.h"

#include <QDateTime>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace brisko {

struct MCPRemoteAPIOptions {
    // The TLS configuration of every request; its peer verification is left on.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // A request during which nothing is transferred for this long fails as `network`.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

class MCPRemoteAPI {
public:
    // What the account service returns for this computer at sign-in; the token is a secret kept only
    // in the keyring.
    struct Registration {
        QString userId;
        QString deviceId;
        QString deviceToken;
        bool operator==(const Registration&) const = default;
    };

    // One AI app that may reach this computer through the relay.
    struct ConnectedApp {
        QString id; // the grant's identifier, used to revoke it
        QString clientName;
        QString host;
        QDateTime pairedAt;
        std::optional<QDateTime> lastUsedAt;
        bool operator==(const ConnectedApp&) const = default;

        // The label the settings and the pairing notice show for an app of this client name and host.
        static QString displayName(const QString& clientName, const QString& host);
        QString displayName() const { return displayName(clientName, host); }
    };

    enum class FailureKind {
        rejected,        // a status other than 2xx, 401, 404 and 429
        network,         // the request did not complete, or was not sent to an insecure address
        unauthorized,    // 401, or no device token stored
        rateLimited,     // 429
        notFound,        // 404, or a grant identifier refused before sending
        invalidResponse, // not an HTTP answer, or a 2xx body that is not what the call expects
    };
    using Failure = ServiceFailure<FailureKind>;

    template <typename T>
    using Done = std::function<void(Result<T, Failure>)>;

    using Options = MCPRemoteAPIOptions;

    // `session` carries the requests and must outlive them: destroying it abandons every call under
    // way without answering.
    MCPRemoteAPI(QUrl baseURL, QNetworkAccessManager& session, Options options = {});

    const QUrl& baseURL() const { return m_baseURL; }

    // The address of `path` below the base (a base with a path of its own keeps it), or `network` when
    // the base would carry the device token in the clear.
    static Result<QUrl, Failure> address(const QUrl& base, const QString& path);

    // GET <base>/v1/device/grants
    void connectedApps(const QString& token, Done<QList<ConnectedApp>> done) const;
    // DELETE <base>/v1/device/grants/<id>; an identifier that is empty or holds anything but ASCII
    // letters, digits, "-" and "_" is `notFound` without a request.
    void revoke(const QString& appId, const QString& token, Done<std::monostate> done) const;
    // DELETE <base>/v1/device/grants; gives the number of grants revoked.
    void revokeAll(const QString& token, Done<int> done) const;

private:
    using BodyHandler = std::function<void(Result<QByteArray, Failure>)>;
    void send(const QByteArray& method, const QString& path, const QString& token, BodyHandler handler) const;

    QUrl m_baseURL;
    QNetworkAccessManager* m_session;
    Options m_options;
};

} // namespace brisko
