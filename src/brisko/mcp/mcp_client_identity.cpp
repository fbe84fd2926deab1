#include "brisko/mcp/mcp_client_identity.h"

#include "brisko/core/text_sanitizer.h"
#include "brisko/mcp/mcp_protocol.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace brisko {

std::optional<MCPClientIdentity::Info> MCPClientIdentity::Info::fromClientInfo(const QJsonValue& clientInfo)
{
    if (!clientInfo.isObject())
        return std::nullopt;
    const QJsonObject object = clientInfo.toObject();
    const QJsonValue name = object.value(QLatin1String("name"));
    if (!name.isString())
        return std::nullopt;
    Info info{name.toString(), std::nullopt};
    const QJsonValue title = object.value(QLatin1String("title"));
    if (title.isString())
        info.title = title.toString();
    return info;
}

QJsonObject MCPClientIdentity::Info::jsonObject() const
{
    QJsonObject object{{"name", name}};
    if (title)
        object.insert(QLatin1String("title"), *title);
    return object;
}

const QHash<QString, QString>& MCPClientIdentity::knownClients()
{
    static const QHash<QString, QString> table{
        {"claude-code", "Claude Code"}, {"claude-ai", "Claude"},  {"claude", "Claude"},
        {"claude.ai", "Claude"},        {"chatgpt", "ChatGPT"},   {"codex", "Codex"},
        {"codex-mcp-client", "Codex"},  {"opencode", "OpenCode"}, {"cursor", "Cursor"},
        {"cursor-vscode", "Cursor"},
    };
    return table;
}

QJsonObject MCPClientIdentity::tag(QJsonObject message, const std::optional<Info>& client) const
{
    const bool hadParams = message.contains(QLatin1String("params"));
    QJsonObject params = message.value(QLatin1String("params")).toObject();
    QJsonObject meta = params.value(QLatin1String("_meta")).toObject();
    if (client)
        meta.insert(metaKey, client->jsonObject());
    else
        meta.remove(metaKey);
    if (!meta.isEmpty())
        params.insert(QLatin1String("_meta"), meta);
    else
        params.remove(QLatin1String("_meta"));
    if (!params.isEmpty() || hadParams)
        message.insert(QLatin1String("params"), params);
    return message;
}

QByteArray MCPClientIdentity::tag(QByteArrayView message, const std::optional<Info>& client) const
{
    QJsonParseError failure{};
    const QJsonDocument document = QJsonDocument::fromJson(message.toByteArray(), &failure);
    if (failure.error != QJsonParseError::NoError || !document.isObject())
        return message.toByteArray();
    const std::optional<QByteArray> encoded = MCPProtocol::encodeValue(tag(document.object(), client));
    return encoded ? *encoded : message.toByteArray();
}

std::optional<QString> MCPClientIdentity::clientName(const QJsonObject& params) const
{
    const QJsonValue meta = params.value(QLatin1String("_meta"));
    if (!meta.isObject())
        return std::nullopt;
    const std::optional<Info> info = Info::fromClientInfo(meta.toObject().value(metaKey));
    if (!info)
        return std::nullopt;
    return displayName(info->name, info->title);
}

std::optional<QString> MCPClientIdentity::displayName(const std::optional<QString>& name,
                                                      const std::optional<QString>& title)
{
    if (title) {
        const QString t = TextSanitizer::clean(*title, 60);
        if (!t.isEmpty())
            return t;
    }
    if (!name)
        return std::nullopt;
    const QString n = TextSanitizer::clean(*name, 60);
    if (n.isEmpty())
        return std::nullopt;
    const QString lower = n.toLower();
    const auto known = knownClients().constFind(lower);
    if (known != knownClients().constEnd())
        return *known;
    if (lower.startsWith(QLatin1String("claude code")))
        return QStringLiteral("Claude Code");
    return n;
}

} // namespace brisko
