#pragma once
// The sentence for a request to one of the maker's services that did not complete: this computer is
// offline, the service does not answer or answers too slowly, or the connection could not be made
// secure. Said in the app's words and naming the service's host, as every network failure the user
// reads is; Qt's own description is kept only as the detail of a failure of no other kind. Also the
// HTTP status of a finished reply, which every client of the services reads the same way.

#include "base/result.h"

#include <QNetworkReply>
#include <QString>

#include <optional>

namespace brisko {

QString transportFailureText(QNetworkReply::NetworkError error, const QString& host, const QString& detail);

// The same for a finished reply: its error, the host it was sent to and Qt's description.
QString transportFailureText(const QNetworkReply& reply);

// A failed call to one of the services, of a client's own kinds (each has at least `rejected`,
// `network` and `invalidResponse`): for `rejected` the status and the text member "error" of a JSON
// object body, for `network` a whole sentence for the user.
template <typename FailureKind>
struct ServiceFailure {
    using Kind = FailureKind;
    Kind kind = Kind::invalidResponse;
    int status = 0;              // rejected
    std::optional<QString> code; // rejected
    QString message;             // network

    static ServiceFailure rejected(int status, std::optional<QString> code)
    {
        return {Kind::rejected, status, std::move(code), {}};
    }
    static ServiceFailure network(QString message) { return {Kind::network, 0, std::nullopt, std::move(message)}; }
    static ServiceFailure of(Kind kind) { return {kind, 0, std::nullopt, {}}; }
    bool operator==(const ServiceFailure&) const = default;
};

// The HTTP status of a finished reply; without one, the sentence of a request that did not complete,
// or none for a reply that completed with no status (an answer that is no HTTP response).
Result<int, std::optional<QString>> replyStatus(const QNetworkReply& reply);

} // namespace brisko
