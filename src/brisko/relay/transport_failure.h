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

// The HTTP status of a finished reply; without one, the sentence of a request that did not complete,
// or none for a reply that completed with no status (an answer that is no HTTP response).
Result<int, std::optional<QString>> replyStatus(const QNetworkReply& reply);

} // namespace brisko
