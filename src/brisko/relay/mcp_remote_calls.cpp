#include "brisko/relay/mcp_remote_calls.h"

#include "brisko/mcp/mcp_client_identity.h"
#include "brisko/mcp/mcp_protocol.h"
#include "brisko/relay/relay_texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <algorithm>

namespace brisko::MCPRemoteCalls {

const QStringList& allowedMethods()
{
    static const QStringList methods{QStringLiteral("initialize"), QStringLiteral("ping"), QStringLiteral("tools/list"),
                                     QStringLiteral("tools/call")};
    return methods;
}

void invoke(const QByteArray& request, const Handler& handler, Reply reply)
{
    const MCPProtocol::Message message = MCPProtocol::parse(request);
    if (const auto* parsed = std::get_if<MCPProtocol::Request>(&message); parsed && !allowedMethods().contains(parsed->method)) {
        reply(MCPProtocol::error(parsed->id, MCPProtocol::methodNotFound, QStringLiteral("Method not found")));
        return;
    }
    handler(request, std::move(reply));
}

Description describe(QByteArrayView request)
{
    const MCPProtocol::Message message = MCPProtocol::parse(request);
    const auto* parsed = std::get_if<MCPProtocol::Request>(&message);
    if (!parsed)
        return {QStringLiteral("invalid"), std::nullopt};
    Description description{parsed->method, std::nullopt};
    if (parsed->method == u"tools/call") {
        const QJsonValue name = parsed->params.value(QLatin1String("name"));
        if (name.isString())
            description.tool = name.toString();
    }
    return description;
}

Outcome outcome(QByteArrayView response, const QString& appName)
{
    const QString invalid = RelayTexts{appName, {}, {}}.invalidResponse();
    QJsonParseError failure{};
    const QJsonDocument document = QJsonDocument::fromJson(response.toByteArray(), &failure);
    if (failure.error != QJsonParseError::NoError || !document.isObject())
        return {false, invalid};
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(QLatin1String("error"));
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        return {false, message.isString() ? message.toString() : QStringLiteral("Unknown error")};
    }
    const QJsonValue result = object.value(QLatin1String("result"));
    if (!result.isObject())
        return {false, invalid};
    const QJsonObject resultObject = result.toObject();
    if (resultObject.value(QLatin1String("isError")) != QJsonValue(true))
        return {true, std::nullopt};
    QStringList texts;
    const QJsonValue content = resultObject.value(QLatin1String("content"));
    // Only a list made entirely of objects counts as content.
    const QJsonArray items = content.toArray();
    const bool allObjects = std::all_of(items.begin(), items.end(), [](const QJsonValue& v) { return v.isObject(); });
    if (content.isArray() && allObjects) {
        for (const QJsonValue& item : items) {
            const QJsonValue text = item.toObject().value(QLatin1String("text"));
            if (text.isString())
                texts.append(text.toString());
        }
    }
    const QString joined = texts.join(u' ');
    return {false, joined.isEmpty() ? QStringLiteral("The tool call failed.") : joined};
}

std::optional<QString> client(QByteArrayView request, const QString& metaKey)
{
    const MCPProtocol::Message message = MCPProtocol::parse(request);
    const auto* parsed = std::get_if<MCPProtocol::Request>(&message);
    if (!parsed)
        return std::nullopt;
    return MCPClientIdentity(metaKey).clientName(parsed->params);
}

} // namespace brisko::MCPRemoteCalls
