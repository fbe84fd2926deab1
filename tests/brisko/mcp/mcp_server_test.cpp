#include "brisko/mcp/mcp_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtNumeric>
#include <gtest/gtest.h>

using namespace brisko;
using Kind = MCPServer::LocalOutcome::Kind;

namespace {

MCPServerIdentity identity()
{
    return {"Nalto",         "nalto", "dev", "app.nalto", QUrl::fromLocalFile("/tmp/x/mcp.sock"), "app.nalto/client",
            "Settings \u2192 MCP", true};
}

MCPPrompt prompt(const QString& name, bool required)
{
    return {name, name + " title", name + " description", {{"meeting", "Which meeting.", required}},
            [](const QMap<QString, QString>& values) {
                QStringList parts;
                for (auto it = values.begin(); it != values.end(); ++it)
                    parts << it.key() + "=[" + it.value() + "]";
                return "rendered " + parts.join(',');
            }};
}

MCPServer serverWith(QList<MCPPrompt> prompts)
{
    MCPCatalog catalog;
    catalog.toolDefinitions = {QJsonObject{{"name", "b_tool"}, {"inputSchema", QJsonObject{{"type", "object"}}}},
                               QJsonObject{{"name", "a_tool"}}, QJsonObject{{"title", "nameless"}}};
    catalog.prompts = std::move(prompts);
    return MCPServer(identity(), catalog);
}

QByteArray respond(const MCPServer& server, const QByteArray& line)
{
    const MCPServer::LocalOutcome outcome = server.handleLocal(line);
    EXPECT_EQ(outcome.kind, Kind::respond) << line.constData();
    return outcome.bytes;
}

QJsonObject resultOf(const QByteArray& answer)
{
    return QJsonDocument::fromJson(answer).object().value("result").toObject();
}

} // namespace

TEST(MCPServer, AnswersInitializeExactly)
{
    const MCPServer server = serverWith({});
    EXPECT_EQ(respond(server, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})"),
              R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":"","protocolVersion":"2024-11-05","serverInfo":{"name":"nalto","version":"dev"}}})");
}

TEST(MCPServer, NegotiatesTheProtocolVersion)
{
    const MCPServer server = serverWith({prompt("p", false)});
    const QList<std::pair<QByteArray, QString>> cases{
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
        {R"({"protocolVersion":"2099-01-01"})", "2025-06-18"},
        {R"({"protocolVersion":20250326})", "2025-06-18"},
        {R"({})", "2025-06-18"},
    };
    for (const auto& [params, version] : cases) {
        const QJsonObject result =
            resultOf(respond(server, R"({"id":"i","method":"initialize","params":)" + params + "}"));
        EXPECT_EQ(result.value("protocolVersion").toString(), version) << params.constData();
        EXPECT_EQ(result.value("capabilities").toObject(), (QJsonObject{{"prompts", QJsonObject()}, {"tools", QJsonObject()}}));
    }
    const QByteArray withoutParams = respond(server, R"({"id":2,"method":"initialize"})");
    EXPECT_TRUE(withoutParams.contains(R"("capabilities":{"prompts":{},"tools":{}})")) << withoutParams.constData();
    EXPECT_EQ(resultOf(withoutParams).value("protocolVersion").toString(), "2025-06-18");
}

TEST(MCPServer, AnswersTheLocalMethodsAndForwardsToolCalls)
{
    const MCPServer server = serverWith({prompt("p", false)});
    EXPECT_EQ(respond(server, R"({"id":4,"method":"ping","params":{"x":1}})"), R"({"id":4,"jsonrpc":"2.0","result":{}})");

    const QJsonArray tools = resultOf(respond(server, R"({"id":5,"method":"tools/list","params":{"cursor":"c"}})"))
                                 .value("tools").toArray();
    ASSERT_EQ(tools.size(), 3);
    EXPECT_EQ(tools[0].toObject().value("name").toString(), "b_tool"); // catalogue order, unchanged
    EXPECT_EQ(tools[2].toObject(), (QJsonObject{{"title", "nameless"}}));
    EXPECT_EQ(server.catalog().toolNames(), (QStringList{"b_tool", "a_tool"}));
    // Byte for byte what the general encoder writes, whatever the id.
    QJsonArray definitions;
    for (const QJsonObject& tool : server.catalog().toolDefinitions)
        definitions.append(tool);
    EXPECT_EQ(respond(server, R"({"id":{"z":[1,"/"],"a":null},"method":"tools/list"})"),
              MCPProtocol::result(QJsonObject{{"z", QJsonArray{1, "/"}}, {"a", QJsonValue()}},
                                  QJsonObject{{"tools", definitions}}));
    EXPECT_FALSE(respond(server, R"({"id":5,"method":"tools/list"})").contains("nextCursor"));

    EXPECT_EQ(respond(server, R"({"id":6,"method":"prompts/list"})"),
              R"({"id":6,"jsonrpc":"2.0","result":{"prompts":[{"arguments":[{"description":"Which meeting.","name":"meeting","required":false}],"description":"p description","name":"p","title":"p title"}]}})");

    const QByteArray call = R"({"jsonrpc":"2.0","id":[1],"method":"tools/call","params":{"name":"a_tool","arguments":{"q":1}}})";
    const MCPServer::LocalOutcome forwarded = server.handleLocal(call);
    ASSERT_EQ(forwarded.kind, Kind::forward);
    EXPECT_EQ(forwarded.request.id, QJsonValue(QJsonArray{1}));
    EXPECT_EQ(forwarded.request.method, "tools/call");
    EXPECT_EQ(forwarded.request.params.value("arguments").toObject().value("q").toInt(), 1);

    EXPECT_EQ(server.handleLocal(R"({"jsonrpc":"2.0","method":"notifications/initialized"})").kind, Kind::ignore);
    for (const char* method : {"resources/list", "logging/setLevel", "notifications/initialized", "Ping"}) {
        EXPECT_EQ(respond(server, QByteArray(R"({"id":8,"method":")") + method + "\"}"),
                  R"({"error":{"code":-32601,"message":"Method not found"},"id":8,"jsonrpc":"2.0"})")
            << method;
    }
    EXPECT_EQ(respond(server, "nope"), R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
}

TEST(MCPServer, ChecksPromptArguments)
{
    const MCPServer server = serverWith({prompt("optional", false), prompt("required", true), prompt("optional", true)});
    const auto get = [&](const QByteArray& name, const QByteArray& arguments) {
        QByteArray line = R"({"id":1,"method":"prompts/get","params":{"name":)" + name;
        if (!arguments.isNull())
            line += R"(,"arguments":)" + arguments;
        return respond(server, line + "}}");
    };
    const auto error = [](const char* message) {
        return QByteArray(R"({"error":{"code":-32602,"message":")") + message + R"("},"id":1,"jsonrpc":"2.0"})";
    };
    const auto rendered = [](const char* text) {
        return QByteArray(R"({"id":1,"jsonrpc":"2.0","result":{"description":"optional description","messages":[{"content":{"text":")")
               + text + R"(","type":"text"},"role":"user"}]}})";
    };
    const QString five00(500, u'a');

    struct Case {
        QByteArray name, arguments, expected;
    };
    const QList<Case> cases{
        {R"("optional")", QByteArray(), rendered("rendered ")}, // first of two prompts with one name
        {R"("optional")", "[1]", rendered("rendered ")},
        {R"("optional")", R"({"meeting":null})", rendered("rendered ")},
        {R"("optional")", R"({"meeting":"  \t "})", rendered("rendered ")},
        {R"("optional")", R"({"meeting":" Budget \n","other":5})", rendered("rendered meeting=[Budget]")},
        {R"("optional")", R"({"meeting":12})", error("Argument meeting must be text of at most 500 characters")},
        {R"("optional")", R"({"meeting":")" + five00.toUtf8() + "\"}", rendered(("rendered meeting=[" + five00 + "]").toUtf8())},
        {R"("optional")", R"({"meeting":" )" + five00.toUtf8() + "\"}", error("Argument meeting must be text of at most 500 characters")},
        {R"("required")", QByteArray(), error("Missing argument meeting")},
        {R"("required")", R"({"meeting":null})", error("Missing argument meeting")},
        {R"("required")", R"({"meeting":"   "})", error("Missing argument meeting")},
        {R"("unknown")", "{}", error("Unknown prompt")},
        {"7", "{}", error("Unknown prompt")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get(c.name, c.arguments), c.expected) << c.name.constData() << " " << c.arguments.left(40).constData();

    // 500 user-perceived characters pass even when they take more UTF-16 code units.
    QString flags;
    for (int i = 0; i < 500; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    EXPECT_FALSE(get(R"("optional")", R"({"meeting":")" + flags.toUtf8() + "\"}").contains("error"));
}

TEST(MCPServer, AToolListThatIsNotJsonGivesTheInternalErrorLine)
{
    MCPCatalog catalog;
    catalog.toolDefinitions = {QJsonObject{{"name", "t"}, {"limit", qQNaN()}}};
    const MCPServer server(identity(), catalog);
    EXPECT_EQ(respond(server, R"({"id":1,"method":"tools/list"})"), MCPProtocol::internalErrorLine.toByteArray());
}

TEST(MCPServerIdentity, BuildsItsSentences)
{
    const MCPServerIdentity id = identity();
    EXPECT_EQ(id.notRunningMessage(),
              "Nalto isn't running, or MCP is turned off in Nalto Settings \u2192 MCP. Open Nalto and try again.");
    EXPECT_EQ(id.noAnswerMessage(), "Nalto didn't respond. Make sure it's running and try again.");
    EXPECT_EQ(id.socketPath(), "/tmp/x/mcp.sock");
    EXPECT_EQ(QString::fromLatin1(id.logger().categoryName()), "app.nalto.MCP");
    EXPECT_EQ(id.unreachableResponse(3),
              MCPProtocol::toolError(3, id.notRunningMessage()));

    // An app without a settings window names no place in it.
    MCPServerIdentity windowless = id;
    windowless.hasSettingsWindow = false;
    EXPECT_EQ(windowless.notRunningMessage(), "Nalto isn't running, or MCP is turned off in Nalto. Open Nalto and try again.");
}
