#pragma once
// The HTTPS client of the account service: it turns a browser sign-in code into this computer's
// registration (a device token that authorises the relay too), reads the signed-in account, starts and
// finishes the linking of a second sign-in provider, starts a re-authentication, signs this computer
// out and deletes the account. A small value with no memory between calls: every operation is one
// request, awaited, with a time-out and no retry, and ends with its result or one `Failure`.
//
// Requests go over the caller's Qt Network session on the calling thread's event loop (the main
// thread in the app). The server's certificate is always checked, against the system's authorities or
// those of the TLS configuration given. The base address is the relay's and follows its rule: https,
// plain http only to a loopback host (tests); any other base fails every call before anything is sent.

#include "base/result.h"
#include "brisko/account/account_identity.h"
#include "brisko/relay/mcp_remote_api.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace brisko {

// The account service's requests keep the relay's rules, with the same TLS and time-out.
using AccountAPIOptions = MCPRemoteAPIOptions;

// Proof of a finished re-authentication, handed to a link start: the code and the PKCE verifier of
// its browser sign-in. Both are secrets of that sign-in.
struct ReauthProof {
    QString code;
    QString verifier;
};

class AccountAPI {
public:
    // One sign-in of the account; the provider is the service's text, kept as sent.
    struct Identity {
        QString provider;
        std::optional<QString> email;
        std::optional<QString> hd; // the hosted domain the service reports
        bool operator==(const Identity&) const = default;
    };

    // The signed-in account. As JSON its keys are the field names; an absent optional has no key.
    struct Profile {
        QString userId;
        std::optional<QString> email;
        std::optional<QString> name;
        QList<Identity> identities; // may be empty
        bool operator==(const Profile&) const = default;

        QJsonObject toJson() const;
        // Strict: a missing required key or a value of the wrong kind gives none; null counts as absent
        // for the optionals.
        static std::optional<Profile> fromJson(const QJsonObject& object);
    };

    // This computer's registration as the service reports it.
    struct Device {
        QString deviceId;
        QString name;
        std::optional<QDateTime> lastSeenAt;
        bool operator==(const Device&) const = default;
    };

    // The other computer that holds the account now.
    struct ActiveDevice {
        QString name;
        std::optional<QDateTime> lastSeenAt;
        bool operator==(const ActiveDevice&) const = default;
    };

    // A successful session request. The device token in it is a secret: never logged or shown.
    struct Session {
        MCPRemoteAPI::Registration registration;
        int discarded = 0; // requests for the other computer the service dropped because the account moved
        bool operator==(const Session&) const = default;
    };

    // The account is active on another computer; `queued` requests wait for it.
    struct ActiveElsewhere {
        ActiveDevice activeDevice;
        int queued = 0;
        bool operator==(const ActiveElsewhere&) const = default;
    };

    using SessionResult = std::variant<Session, ActiveElsewhere>;

    struct AccountReply {
        Profile profile;
        Device device;
        bool operator==(const AccountReply&) const = default;
    };

    enum class FailureKind {
        rejected,        // a status not mapped to another case; `code` is the body's "error" text
        network,         // the request did not complete (or was not sent to an insecure address)
        unauthorized,    // 401: the device token is not, or no longer, valid
        invalidCode,     // the session request's code was refused
        moveLimit,       // the account cannot move to this computer now
        rateLimited,     // any other 429
        invalidResponse, // not HTTP, not the JSON expected, an unexpected 2xx, or a page off the service's hosts
    };
    using Failure = ServiceFailure<FailureKind>;

    template <typename T>
    using Outcome = QCoro::Task<Result<T, Failure>>;

    // One finished HTTP exchange: its status and its body, whatever the status.
    struct Reply {
        int status = 0;
        QByteArray body;
    };

    using Options = AccountAPIOptions;

    // `session` carries the requests and must outlive them. `accountHost` is the second host accepted
    // in the page addresses the start operations return.
    AccountAPI(QUrl baseURL, QNetworkAccessManager& session, std::optional<QString> accountHost = std::nullopt,
               Options options = {});

    const QUrl& baseURL() const { return m_baseURL; }
    const std::optional<QString>& accountHost() const { return m_accountHost; }

    // POST v1/session, no token: the code of a browser sign-in and its verifier for a registration.
    Outcome<SessionResult> createSession(QString code, QString verifier, QString deviceName, QString hardwareHash,
                                         int protocol, bool move) const;
    // GET v1/account.
    Outcome<AccountReply> account(QString token) const;
    // POST v1/link/start: the page that signs in the second provider. "reauth" is sent only with a proof.
    Outcome<QUrl> startLink(QString token, AccountProvider provider, QString challenge, QString state,
                            std::optional<ReauthProof> reauth) const;
    // POST v1/reauth/start: the re-authentication page.
    Outcome<QUrl> startReauth(QString token, AccountProvider provider, QString challenge, QString state) const;
    // POST v1/link/finish: the reply's "status", unchanged.
    Outcome<QString> finishLink(QString token, QString code, QString verifier) const;
    // DELETE v1/device: ends the registration the token stands for.
    Outcome<std::monostate> deleteDevice(QString token) const;
    // DELETE v1/account.
    Outcome<std::monostate> deleteAccount(QString token) const;

    // Whether a page address the service returned may be opened: the base's scheme, and the base's
    // host or the account host, compared as percent-encoded text.
    bool acceptsPage(const QUrl& page) const;

private:
    // Sends one request on a copy of the client, so that the caller's value may go before the answer.
    static Outcome<Reply> send(AccountAPI api, QByteArray method, QString path, std::optional<QString> token,
                               std::optional<QJsonObject> body);
    Outcome<QUrl> startFlow(QString path, QString token, AccountProvider provider, QString challenge, QString state,
                            std::optional<ReauthProof> reauth) const;

    QUrl m_baseURL;
    QNetworkAccessManager* m_session;
    std::optional<QString> m_accountHost;
    Options m_options;
};

} // namespace brisko
