#include "brisko/relay/mcp_remote_api.h"

#include "brisko/core/server_date.h"
#include "brisko/core/url_path.h"
#include "brisko/core/text_sanitizer.h"
#include "brisko/relay/mcp_remote_protocol.h"
#include "brisko/relay/transport_failure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>
#include <limits>

namespace brisko {

namespace {

using APIFailure = MCPRemoteAPI::Failure;

const QString grantsPath = QStringLiteral("v1/device/grants");

std::optional<QJsonDocument> readJson(const QByteArray& body)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

// A member that must hold a service date: text in the one form the services write.
std::optional<QDateTime> dateMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return parseServerDate(value.toString());
}

std::optional<MCPRemoteAPI::ConnectedApp> connectedApp(const QJsonValue& element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject object = element.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue clientName = object.value(QLatin1String("clientName"));
    const QJsonValue host = object.value(QLatin1String("host"));
    if (!id.isString() || !clientName.isString() || !host.isString())
        return std::nullopt;
    const std::optional<QDateTime> pairedAt = dateMember(object, QStringLiteral("pairedAt"));
    if (!pairedAt)
        return std::nullopt;
    MCPRemoteAPI::ConnectedApp app{id.toString(), clientName.toString(), host.toString(), *pairedAt, std::nullopt};
    const QJsonValue lastUsedAt = object.value(QLatin1String("lastUsedAt"));
    if (!lastUsedAt.isUndefined() && !lastUsedAt.isNull()) {
        app.lastUsedAt = dateMember(object, QStringLiteral("lastUsedAt"));
        if (!app.lastUsedAt)
            return std::nullopt;
    }
    return app;
}

// The judgement of one finished reply: the 2xx body, or the failure.
Result<QByteArray, APIFailure> judge(QNetworkReply& reply)
{
    const Result<int, std::optional<QString>> replied = replyStatus(reply);
    if (!replied)
        return fail(replied.error() ? APIFailure::network(*replied.error())
                                    : APIFailure::of(APIFailure::Kind::invalidResponse));
    const int status = *replied;
    if (status >= 200 && status <= 299)
        return reply.readAll();
    switch (status) {
    case 401: return fail(APIFailure::of(APIFailure::Kind::unauthorized));
    case 404: return fail(APIFailure::of(APIFailure::Kind::notFound));
    case 429: return fail(APIFailure::of(APIFailure::Kind::rateLimited));
    default: break;
    }
    std::optional<QString> code;
    const std::optional<QJsonDocument> body = readJson(reply.readAll());
    if (body && body->isObject()) {
        const QJsonValue member = body->object().value(QLatin1String("error"));
        if (member.isString())
            code = member.toString();
    }
    return fail(APIFailure::rejected(status, std::move(code)));
}

} // namespace

QString MCPRemoteAPI::ConnectedApp::displayName(const QString& clientName, const QString& host)
{
    const QString cleanHost = TextSanitizer::host(host, 80);
    if (!TextSanitizer::isLoopback(cleanHost))
        return cleanHost.isEmpty() ? QStringLiteral("An app") : cleanHost;
    const QString name = TextSanitizer::clean(clientName, 60);
    if (name.isEmpty())
        return QStringLiteral("An app on this computer");
    return QStringLiteral("An app on this computer (") + name + u')';
}

MCPRemoteAPI::MCPRemoteAPI(QUrl baseURL, QNetworkAccessManager& session, Options options)
    : m_baseURL(std::move(baseURL)), m_session(&session), m_options(std::move(options))
{
}

Result<QUrl, APIFailure> MCPRemoteAPI::address(const QUrl& base, const QString& path)
{
    const QString scheme = base.scheme().toLower();
    const bool secure = scheme == u"https" || (scheme == u"http" && TextSanitizer::isLoopback(base.host()));
    if (!secure)
        return fail(APIFailure::network(QStringLiteral("The relay address ")
                                     + base.toDisplayString(QUrl::RemoveUserInfo)
                                     + QStringLiteral(" isn't secure, so nothing was sent to it. Only https addresses are used.")));
    return brisko::appendingPath(base, path);
}

void MCPRemoteAPI::send(const QByteArray& method, const QString& path, const QString& token,
                        BodyHandler handler) const
{
    const Result<QUrl, APIFailure> url = address(m_baseURL, path);
    if (!url) {
        // Answered from the event loop, as every call is.
        QMetaObject::invokeMethod(
            m_session, [handler = std::move(handler), failure = url.error()] { handler(fail(failure)); },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setSslConfiguration(m_options.tls);
    request.setTransferTimeout(static_cast<int>(m_options.timeout.count()));
    QNetworkReply* reply = m_session->sendCustomRequest(request, method);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, handler = std::move(handler)] {
        reply->deleteLater();
        handler(judge(*reply));
    });
}

void MCPRemoteAPI::connectedApps(const QString& token, Done<QList<ConnectedApp>> done) const
{
    send("GET", grantsPath, token, [done = std::move(done)](Result<QByteArray, APIFailure> body) {
        if (!body)
            return done(fail(body.error()));
        const std::optional<QJsonDocument> document = readJson(*body);
        if (!document || !document->isArray())
            return done(fail(APIFailure::of(APIFailure::Kind::invalidResponse)));
        QList<ConnectedApp> apps;
        for (const QJsonValue& element : document->array()) {
            std::optional<ConnectedApp> app = connectedApp(element);
            // One bad element spoils the whole answer: there is no partial list.
            if (!app)
                return done(fail(APIFailure::of(APIFailure::Kind::invalidResponse)));
            apps.append(std::move(*app));
        }
        done(std::move(apps));
    });
}

void MCPRemoteAPI::revoke(const QString& appId, const QString& token, Done<std::monostate> done) const
{
    // The identifier becomes part of the path: anything that could change the path is refused.
    if (appId.isEmpty() || !MCPRemoteProtocol::isURLSafe(appId)) {
        QMetaObject::invokeMethod(
            m_session, [done = std::move(done)] { done(fail(APIFailure::of(APIFailure::Kind::notFound))); },
            Qt::QueuedConnection);
        return;
    }
    send("DELETE", grantsPath + u'/' + appId, token, [done = std::move(done)](Result<QByteArray, APIFailure> body) {
        if (!body)
            return done(fail(body.error()));
        done(std::monostate{});
    });
}

void MCPRemoteAPI::revokeAll(const QString& token, Done<int> done) const
{
    send("DELETE", grantsPath, token, [done = std::move(done)](Result<QByteArray, APIFailure> body) {
        if (!body)
            return done(fail(body.error()));
        const std::optional<QJsonDocument> document = readJson(*body);
        const QJsonValue revoked = document && document->isObject()
                                       ? document->object().value(QLatin1String("revoked"))
                                       : QJsonValue(QJsonValue::Undefined);
        const double count = revoked.toDouble(std::nan(""));
        if (!revoked.isDouble() || count != std::trunc(count) || count < std::numeric_limits<int>::min()
            || count > std::numeric_limits<int>::max())
            return done(fail(APIFailure::of(APIFailure::Kind::invalidResponse)));
        done(static_cast<int>(count));
    });
}

} // namespace brisko
