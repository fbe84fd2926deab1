// The real `nalto --mcp` process, as an AI app starts it, against a real socket server in this test.
#include "brisko/mcp/mcp_socket_server.h"
#include "nalto/mcp/app_identities.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace brisko;

namespace {

const QString nalto = QStringLiteral(NALTO_EXECUTABLE);

struct BridgeRun {
    int exitCode = -1;
    bool crashed = true;
    QByteArray out, err;
};

BridgeRun bridge(const QByteArray& input)
{
    QProcess process;
    process.start(nalto, {"--mcp"});
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.exitStatus() != QProcess::NormalExit, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QList<QByteArray> lines(const QByteArray& out)
{
    QList<QByteArray> result = out.split('\n');
    EXPECT_TRUE(result.last().isEmpty()) << "every answer ends with a newline";
    result.removeLast();
    return result;
}

} // namespace

TEST(McpBridge, AnswersInitializeAndToolsListWithoutTheApp)
{
    const QByteArray initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"claude-code","version":"2.0"}}})";
    const QByteArray list = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
    // No display is reachable here, so a bridge that opened a window would fail.
    const BridgeRun run = bridge(initialize + "\n" + list + "\n");
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, QByteArray());
    const QList<QByteArray> answers = lines(run.out);
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0], AppIdentities::mcpServer().handleLocal(initialize).bytes);
    EXPECT_TRUE(answers[0].startsWith(R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"prompts":{},"tools":{}},"instructions":"Nalto records)"));
    EXPECT_TRUE(answers[0].endsWith(R"(,"protocolVersion":"2025-06-18","serverInfo":{"name":"nalto","version":"0.1.0+dev"}}})"));
    EXPECT_EQ(answers[1], AppIdentities::mcpServer().handleLocal(list).bytes);
    const QJsonArray tools = QJsonDocument::fromJson(answers[1]).object().value("result").toObject().value("tools").toArray();
    ASSERT_EQ(tools.size(), 12);
    EXPECT_EQ(tools[0].toObject().value("name").toString(), "list_meetings");
    EXPECT_EQ(tools[11].toObject().value("name").toString(), "get_attachment");
    EXPECT_TRUE(answers[1].contains(R"("pattern":"^[^,;\\n\\r]+$")"));
}

TEST(McpBridge, AnswersMalformedLinesAndAToolCallWithNoAppRunning)
{
    const BridgeRun run = bridge("garbage\n{\"id\":3}\n[]\n\n{\"id\":4,\"method\":\"resources/list\"}\n"
                           R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"list_meetings"}})");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(lines(run.out),
              (QList<QByteArray>{
                  R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})",
                  R"({"error":{"code":-32600,"message":"Invalid request"},"id":3,"jsonrpc":"2.0"})",
                  R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})",
                  R"({"error":{"code":-32601,"message":"Method not found"},"id":4,"jsonrpc":"2.0"})",
                  R"({"id":"c","jsonrpc":"2.0","result":{"content":[{"text":"Nalto isn't running, or MCP is turned off in Nalto. Open Nalto and try again.","type":"text"}],"isError":true}})",
              }));
    EXPECT_EQ(run.err, "nalto-mcp: Nalto socket unavailable: No such file or directory\n");
}

TEST(McpBridge, ForwardsToolCallsToTheRunningAppAsItsOwnBridge)
{
    // The app's side: admits only peers running the nalto executable, and answers with what it got.
    const MCPServerIdentity& identity = AppIdentities::server();
    MCPSocketServer app(identity, std::nullopt,
                        [](const QByteArray& line, const MCPPeer& peer, MCPSocketServer::Reply reply) {
                            const QJsonObject request = QJsonDocument::fromJson(line).object();
                            const QString text = QString::fromUtf8(line) + " from "
                                                 + peer.client.value_or(MCPPeer::Client{}).name;
                            reply(MCPProtocol::result(request.value("id"), MCPProtocol::toolResult(text, false)));
                        },
                        MCPPeerPolicy::sameSigner, MCPPeerOptions{nalto, false});
    ASSERT_TRUE(app.start().ok());

    const BridgeRun run = bridge(
        R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"x","title":"y"}}})" "\n"
        R"({"id":2,"method":"tools/call","params":{"name":"get_meeting","_meta":{"progressToken":1}}})" "\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, QByteArray());
    const QList<QByteArray> answers = lines(run.out);
    ASSERT_EQ(answers.size(), 2);
    const QString text = QJsonDocument::fromJson(answers[1]).object().value("result").toObject()
                             .value("content").toArray().at(0).toObject().value("text").toString();
    // The app got the call tagged with the AI app's own description; the launcher is this test.
    EXPECT_EQ(text, QString(R"({"id":2,"method":"tools/call","params":{"_meta":{"app.nalto/client":{"name":"x","title":"y"},"progressToken":1},"name":"get_meeting"}} from )")
                        + QFileInfo("/proc/self/exe").symLinkTarget().section('/', -1));

    // A server that does not recognise the bridge as its own closes the connection unanswered.
    app.stop();
    MCPSocketServer stranger(identity, std::nullopt,
                             [](const QByteArray&, const MCPPeer&, MCPSocketServer::Reply reply) { reply("{}"); },
                             MCPPeerPolicy::sameSigner);
    ASSERT_TRUE(stranger.start().ok());
    const BridgeRun refused = bridge(R"({"id":7,"method":"tools/call","params":{"name":"get_meeting"}})" "\n");
    EXPECT_EQ(lines(refused.out), (QList<QByteArray>{MCPProtocol::toolError(
                                      7, "Nalto didn't respond. Make sure it's running and try again.")}));
    EXPECT_EQ(refused.err, "nalto-mcp: Nalto didn't answer the tool call\n");
}

TEST(McpBridge, ExitsCleanlyWhenTheAiAppStopsReading)
{
    QProcess process;
    process.start(nalto, {"--mcp"});
    ASSERT_TRUE(process.waitForStarted());
    process.closeReadChannel(QProcess::StandardOutput);
    for (int i = 0; i < 50; ++i)
        process.write(R"({"id":1,"method":"tools/list"})" "\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}
