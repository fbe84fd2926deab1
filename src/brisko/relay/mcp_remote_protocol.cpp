#include "brisko/relay/mcp_remote_protocol.h"

#include "base/raw_value.h"
#include "brisko/core/server_date.h"
#include "brisko/mcp/mcp_client_identity.h"
#include "brisko/mcp/mcp_protocol.h"
#include "brisko/mcp/mcp_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace brisko::MCPRemoteProtocol {

namespace {

// Compact, "/" unescaped; an object that cannot be written as JSON gives "{}".
QByteArray write(const QJsonObject& object)
{
    return MCPProtocol::encodeValue(object).value_or(QByteArrayLiteral("{}"));
}

QJsonObject errorObject(const QJsonValue& id, const QString& message)
{
    return QJsonObject{{"jsonrpc", "2.0"},
                       {"id", id.isUndefined() ? QJsonValue(QJsonValue::Null) : id},
                       {"error", QJsonObject{{"code", -32603}, {"message", message}}}};
}

std::optional<QJsonObject> readObject(QByteArrayView bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> text(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<InboundMessage> request(const QJsonObject& message, const QString& clientMetaKey)
{
    const std::optional<QString> rid = text(message, QLatin1String("rid"));
    const QJsonValue payload = message.value(QLatin1String("payload"));
    if (!rid || !payload.isObject())
        return std::nullopt;
    // The relay names the calling app by name only; a tag the payload already carries is never trusted.
    std::optional<MCPClientIdentity::Info> client;
    if (const std::optional<QString> name = text(message, QLatin1String("client")))
        client = MCPClientIdentity::Info{*name, std::nullopt};
    const QJsonObject tagged = MCPClientIdentity(clientMetaKey).tag(payload.toObject(), client);
    const std::optional<QByteArray> bytes = MCPProtocol::encodeValue(tagged);
    if (!bytes)
        return std::nullopt;
    return Inbound::Request{*rid, *bytes};
}

std::optional<InboundMessage> event(const QJsonObject& message)
{
    const std::optional<QString> id = text(message, QLatin1String("id"));
    const std::optional<QString> at = text(message, QLatin1String("at"));
    if (!id || !at)
        return std::nullopt;
    const std::optional<QDateTime> date = parseServerDate(*at);
    const std::optional<QString> kind = text(message, QLatin1String("kind"));
    if (!date || !kind || *kind != u"paired")
        return std::nullopt;
    const std::optional<QString> clientName = text(message, QLatin1String("clientName"));
    const std::optional<QString> host = text(message, QLatin1String("host"));
    if (!clientName || !host)
        return std::nullopt;
    return Event{Event::Kind::paired, *id, *clientName, *host, *date};
}

} // namespace

QString rawValue(GoodbyeReason reason)
{
    switch (reason) {
    case GoodbyeReason::revoked: return QStringLiteral("revoked");
    case GoodbyeReason::replaced: return QStringLiteral("replaced");
    case GoodbyeReason::protocolMismatch: return QStringLiteral("protocol");
    case GoodbyeReason::updateRequired: return QStringLiteral("update");
    }
    return {};
}

std::optional<GoodbyeReason> goodbyeReasonFromRaw(QStringView raw)
{
    return fromRawValue(raw,
                        {GoodbyeReason::revoked, GoodbyeReason::replaced, GoodbyeReason::protocolMismatch,
                         GoodbyeReason::updateRequired},
                        rawValue);
}

std::optional<InboundMessage> decode(QByteArrayView bytes, const QString& clientMetaKey)
{
    if (bytes.size() > maxMessageBytes)
        return std::nullopt;
    const std::optional<QJsonObject> message = readObject(bytes);
    if (!message)
        return std::nullopt;
    const std::optional<QString> type = text(*message, QLatin1String("type"));
    if (!type)
        return std::nullopt;

    if (*type == u"welcome") {
        // The number 2; neither the text "2" nor another version.
        const QJsonValue protocol = message->value(QLatin1String("protocol"));
        const std::optional<QString> deviceId = text(*message, QLatin1String("deviceId"));
        if (!protocol.isDouble() || protocol.toDouble() != version || !deviceId)
            return std::nullopt;
        return Inbound::Welcome{*deviceId};
    }
    if (*type == u"request")
        return request(*message, clientMetaKey);
    if (*type == u"deliver") {
        const std::optional<QString> qid = text(*message, QLatin1String("qid"));
        const std::optional<QString> sealed = text(*message, QLatin1String("sealed"));
        if (!qid || !sealed)
            return std::nullopt;
        return Inbound::Deliver{*qid, *sealed};
    }
    if (*type == u"goodbye") {
        const std::optional<QString> raw = text(*message, QLatin1String("reason"));
        const std::optional<GoodbyeReason> reason = raw ? goodbyeReasonFromRaw(*raw) : std::nullopt;
        if (!reason)
            return std::nullopt;
        return Inbound::Goodbye{*reason};
    }
    if (*type == u"event")
        return event(*message);
    return std::nullopt;
}

QByteArray hello(const MCPServer& server, const QString& appVersion, const QString& deviceName,
                 const std::optional<QByteArray>& publicKey)
{
    QJsonArray tools;
    for (const QJsonObject& tool : server.catalog().toolDefinitions)
        tools.append(tool);
    QJsonObject message{
        {"type", "hello"},
        {"protocol", version},
        {"app", appVersion},
        {"device", QJsonObject{{"name", deviceName}}},
        {"tools", tools},
        {"serverInfo", QJsonObject{{"name", server.identity().serverName}, {"version", appVersion}}},
        {"instructions", server.catalog().instructions},
        {"prompts", server.catalog().promptDefinitions()},
    };
    if (publicKey)
        message.insert(QLatin1String("publicKey"), base64URLEncoded(*publicKey));
    return write(message);
}

QByteArray response(const QString& rid, QByteArrayView payload, const QString& appName)
{
    const std::optional<QJsonObject> answer = readObject(payload);
    const QJsonObject sent = answer ? *answer
                                    : errorObject(QJsonValue::Null, appName + QStringLiteral(" returned an invalid response"));
    const QByteArray message = write({{"type", "response"}, {"rid", rid}, {"payload", sent}});
    if (message.size() <= maxMessageBytes)
        return message;
    // The stand-in keeps the answer's id so the AI app can match it; it is small, so not measured again.
    const QJsonValue id = answer ? answer->value(QLatin1String("id")) : QJsonValue(QJsonValue::Null);
    return write({{"type", "response"},
                  {"rid", rid},
                  {"payload", errorObject(id, appName + QStringLiteral("'s response was too large"))}});
}

QByteArray ack(const QString& qid, bool ok, const std::optional<QString>& error)
{
    QJsonObject message{{"type", "ack"}, {"qid", qid}, {"ok", ok}};
    if (error)
        message.insert(QLatin1String("error"), *error);
    return write(message);
}

QByteArray eventAck(const QString& id)
{
    return write({{"type", "event.ack"}, {"id", id}});
}

QString base64URLEncoded(QByteArrayView bytes)
{
    return QString::fromLatin1(
        bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isURLSafe(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
               || u == u'_';
    });
}

std::optional<QByteArray> base64URLDecoded(QStringView text)
{
    // No byte string encodes to 4n + 1 characters.
    if (!isURLSafe(text) || text.size() % 4 == 1)
        return std::nullopt;
    QByteArray padded = text.toLatin1();
    padded.append((4 - padded.size() % 4) % 4, '=');
    QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

} // namespace brisko::MCPRemoteProtocol
