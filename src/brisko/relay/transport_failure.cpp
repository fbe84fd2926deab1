#include "brisko/relay/transport_failure.h"

#include <QUrl>

namespace brisko {

QString transportFailureText(QNetworkReply::NetworkError error, const QString& host, const QString& detail)
{
    const QString service = host.isEmpty() ? QStringLiteral("The server") : host;
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: // no route to the network
    case QNetworkReply::ProxyNotFoundError:
        return service + QStringLiteral(" can't be reached. Check that this computer is connected to the internet, "
                                        "then try again.");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return service + QStringLiteral(" isn't answering. Try again in a few minutes.");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::OperationCanceledError: // what the transfer time-out ends a request with
        return service + QStringLiteral(" took too long to answer. Try again in a few minutes.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("The connection to ") + (host.isEmpty() ? QStringLiteral("the server") : host)
               + QStringLiteral(" couldn't be made secure, so nothing was sent. Check that this computer's date and "
                                "time are right, then try again.");
    default:
        break;
    }
    QString reason = detail.trimmed();
    while (reason.endsWith(u'.'))
        reason.chop(1);
    return QStringLiteral("The connection to ") + (host.isEmpty() ? QStringLiteral("the server") : host)
           + QStringLiteral(" failed") + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)
           + QStringLiteral(". Try again.");
}

QString transportFailureText(const QNetworkReply& reply)
{
    return transportFailureText(reply.error(), reply.url().host(), reply.errorString());
}

Result<int, std::optional<QString>> replyStatus(const QNetworkReply& reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    // Errors below 200 are the connection's and the proxy's (refused, cut, timed out, TLS): the
    // request did not complete, whatever part of an answer came.
    const bool transport = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (transport || (!status.isValid() && error != QNetworkReply::NoError))
        return fail(std::optional<QString>(transportFailureText(reply)));
    if (!status.isValid())
        return fail(std::optional<QString>());
    return status.toInt();
}

} // namespace brisko
