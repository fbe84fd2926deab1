#include "brisko/mcp/mcp_server.h"

#include "brisko/core/log_category.h"
#include "brisko/core/text_sanitizer.h"

#include <QHash>
#include <QMutex>
#include <memory>

namespace brisko {

// ---- identity ----

QJsonObject MCPServerIdentity::serverInfo() const
{
    return QJsonObject{{"name", serverName}, {"version", serverVersion}};
}

QString MCPServerIdentity::socketPath() const
{
    return socketURL.isLocalFile() ? socketURL.toLocalFile() : socketURL.path();
}

const QLoggingCategory& MCPServerIdentity::logger() const
{
    return loggingCategory(appId + QStringLiteral(".MCP"));
}

QString MCPServerIdentity::notRunningMessage() const
{
    const QString where = hasSettingsWindow ? appName + u' ' + settingsPath : appName;
    return appName + QStringLiteral(" isn't running, or MCP is turned off in ") + where + QStringLiteral(". Open ")
           + appName + QStringLiteral(" and try again.");
}

QString MCPServerIdentity::noAnswerMessage() const
{
    return appName + QStringLiteral(" didn't respond. Make sure it's running and try again.");
}

QByteArray MCPServerIdentity::unreachableResponse(const QJsonValue& id) const
{
    return MCPProtocol::toolError(id, notRunningMessage());
}

// ---- catalogue ----

QJsonObject MCPPrompt::definition() const
{
    QJsonArray args;
    for (const Argument& a : arguments)
        args.append(QJsonObject{{"name", a.name}, {"description", a.description}, {"required", a.isRequired}});
    return QJsonObject{{"name", name}, {"title", title}, {"description", description}, {"arguments", args}};
}

QJsonArray MCPCatalog::promptDefinitions() const
{
    QJsonArray result;
    for (const MCPPrompt& p : prompts)
        result.append(p.definition());
    return result;
}

QStringList MCPCatalog::toolNames() const
{
    QStringList names;
    for (const QJsonObject& tool : toolDefinitions) {
        const QJsonValue name = tool.value(QLatin1String("name"));
        if (name.isString())
            names.append(name.toString());
    }
    return names;
}

// ---- server ----

MCPServer::MCPServer(MCPServerIdentity identity, MCPCatalog catalog)
    : m_identity(std::move(identity)), m_catalog(std::move(catalog))
{
    QJsonArray tools;
    for (const QJsonObject& tool : m_catalog.toolDefinitions)
        tools.append(tool);
    m_encodedTools = MCPProtocol::encodeValue(tools).value_or(QByteArray());
}

MCPServer::LocalOutcome MCPServer::handleLocal(QByteArrayView line) const
{
    using Kind = LocalOutcome::Kind;
    const MCPProtocol::Message message = MCPProtocol::parse(line);
    if (std::holds_alternative<MCPProtocol::Notification>(message))
        return {Kind::ignore, {}, {}};
    if (const auto* invalid = std::get_if<MCPProtocol::Invalid>(&message))
        return {Kind::respond, MCPProtocol::error(invalid->id, invalid->code, invalid->message), {}};

    const auto& request = std::get<MCPProtocol::Request>(message);
    const QString& method = request.method;
    if (method == u"initialize")
        return {Kind::respond, initializeResult(request), {}};
    if (method == u"ping")
        return {Kind::respond, MCPProtocol::result(request.id, QJsonObject()), {}};
    if (method == u"tools/list") {
        // The same bytes as encoding {"id","jsonrpc","result":{"tools":…}}, with the list written once.
        const std::optional<QByteArray> id = MCPProtocol::encodeValue(request.id);
        if (!id || m_encodedTools.isEmpty()) // a definition that is not valid JSON
            return {Kind::respond, MCPProtocol::internalErrorLine.toByteArray(), {}};
        return {Kind::respond,
                "{\"id\":" + *id + ",\"jsonrpc\":\"2.0\",\"result\":{\"tools\":" + m_encodedTools + "}}", {}};
    }
    if (method == u"tools/call")
        return {Kind::forward, {}, request};
    if (method == u"prompts/list")
        return {Kind::respond,
                MCPProtocol::result(request.id, QJsonObject{{"prompts", m_catalog.promptDefinitions()}}), {}};
    if (method == u"prompts/get")
        return {Kind::respond, promptResult(request), {}};
    return {Kind::respond,
            MCPProtocol::error(request.id, MCPProtocol::methodNotFound, QStringLiteral("Method not found")), {}};
}

QByteArray MCPServer::initializeResult(const MCPProtocol::Request& request) const
{
    const QJsonValue asked = request.params.value(QLatin1String("protocolVersion"));
    QString version = MCPProtocol::latestVersion;
    if (asked.isString() && MCPProtocol::supportedVersions().contains(asked.toString()))
        version = asked.toString();
    QJsonObject capabilities{{"tools", QJsonObject()}};
    if (!m_catalog.prompts.isEmpty())
        capabilities.insert(QLatin1String("prompts"), QJsonObject());
    return MCPProtocol::result(request.id, QJsonObject{{"protocolVersion", version},
                                                       {"capabilities", capabilities},
                                                       {"serverInfo", m_identity.serverInfo()},
                                                       {"instructions", m_catalog.instructions}});
}

QByteArray MCPServer::promptResult(const MCPProtocol::Request& request) const
{
    const auto fail = [&](const QString& message) {
        return MCPProtocol::error(request.id, MCPProtocol::invalidParams, message);
    };
    const QJsonValue name = request.params.value(QLatin1String("name"));
    const MCPPrompt* prompt = nullptr;
    if (name.isString()) {
        for (const MCPPrompt& p : m_catalog.prompts) {
            if (p.name == name.toString()) {
                prompt = &p;
                break;
            }
        }
    }
    if (!prompt)
        return fail(QStringLiteral("Unknown prompt"));

    const QJsonObject given = request.params.value(QLatin1String("arguments")).toObject();
    QMap<QString, QString> values;
    for (const MCPPrompt::Argument& argument : prompt->arguments) {
        const QJsonValue value = given.value(argument.name);
        const bool missing = value.isUndefined() || value.isNull();
        if (!missing) {
            if (!value.isString() || characterCount(value.toString()) > MCPPrompt::maxArgumentLength)
                return fail(QStringLiteral("Argument ") + argument.name
                            + QStringLiteral(" must be text of at most ")
                            + QString::number(MCPPrompt::maxArgumentLength) + QStringLiteral(" characters"));
            const QString trimmed = value.toString().trimmed();
            if (!trimmed.isEmpty()) {
                values.insert(argument.name, trimmed);
                continue;
            }
        }
        if (argument.isRequired)
            return fail(QStringLiteral("Missing argument ") + argument.name);
    }
    const QString text = prompt->render ? prompt->render(values) : QString();
    return MCPProtocol::result(
        request.id,
        QJsonObject{{"description", prompt->description},
                    {"messages", QJsonArray{QJsonObject{{"role", "user"},
                                                        {"content", QJsonObject{{"type", "text"}, {"text", text}}}}}}});
}

} // namespace brisko
