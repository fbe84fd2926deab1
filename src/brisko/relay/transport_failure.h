#pragma once
// The sentence for a request to one of the maker's services that did not complete: this computer is
// offline, the service does not answer or answers too slowly, or the connection could not be made
// secure. Said in the app's words and naming the service's host, as every network failure the user
// reads is; Qt's own description is kept only as the detail of a failure of no other kind.

#include <QNetworkReply>
#include <QString>

namespace brisko {

QString transportFailureText(QNetworkReply::NetworkError error, const QString& host, const QString& detail);

// The same for a finished reply: its error, the host it was sent to and Qt's description.
QString transportFailureText(const QNetworkReply& reply);

} // namespace brisko
