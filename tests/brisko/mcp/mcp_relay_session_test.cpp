#include "brisko/mcp/mcp_relay_session.h"
#include "brisko/mcp/mcp_socket_server.h"

#include "socket_test_support.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>

using namespace brisko;
using namespace sockettest;
using Kind = MCPRelaySession::Outcome::Kind;

namespace {

MCPServer serverAt(const QString& socketPath)
{
    MCPCatalog catalog;
    catalog.toolDefinitions = {QJsonObject{{"name", "t"}}};
    return MCPServer(identity(socketPath), catalog);
}

// Pipes standing in for the bridge's standard streams; the loop runs on this thread.
struct Streams {
    int in[2], out[2], err[2];
    Streams()
    {
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    }
    ~Streams()
    {
        for (int fd : {out[0], err[0]})
            ::close(fd);
    }
    // Writes the input, ends it, runs the bridge, and gives (exit status, stdout, stderr).
    std::tuple<int, QByteArray, QByteArray> run(const MCPServer& server, const QByteArray& input)
    {
        std::thread writer([&] {
            sendAllFd(in[1], input);
            ::close(in[1]);
        });
        const int status = MCPRelay::serve(server, in[0], out[1], err[1]);
        writer.join();
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        return {status, readToEnd(out[0]), readToEnd(err[0])};
    }
    static void sendAllFd(int fd, const QByteArray& bytes)
    {
        qsizetype offset = 0;
        while (offset < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset));
            if (n <= 0)
                return;
            offset += n;
        }
    }
};

} // namespace

TEST(MCPRelaySession, RemembersTheClientOfTheLastInitialize)
{
    MCPRelaySession session(serverAt("/nonexistent/mcp.sock"));
    const QByteArray call = R"({"id":2,"method":"tools/call","params":{"name":"t","_meta":{"app.nalto/client":{"name":"spoof"},"trace":"k"}}})";

    EXPECT_EQ(session.handle(call).bytes, R"({"id":2,"method":"tools/call","params":{"_meta":{"trace":"k"},"name":"t"}})");

    const auto init = session.handle(R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"x","title":"y"}}})");
    EXPECT_EQ(init.kind, Kind::respond);
    EXPECT_EQ(session.client(), (MCPClientIdentity::Info{"x", "y"}));
    const auto forwarded = session.handle(call);
    ASSERT_EQ(forwarded.kind, Kind::forward);
    EXPECT_EQ(forwarded.id, QJsonValue(2));
    EXPECT_EQ(forwarded.bytes,
              R"({"id":2,"method":"tools/call","params":{"_meta":{"app.nalto/client":{"name":"x","title":"y"},"trace":"k"},"name":"t"}})");

    // A later initialize without a usable clientInfo forgets the client.
    session.handle(R"({"id":3,"method":"initialize","params":{"clientInfo":{"name":7}}})");
    EXPECT_EQ(session.client(), std::nullopt);
    EXPECT_EQ(session.handle(call).bytes, R"({"id":2,"method":"tools/call","params":{"_meta":{"trace":"k"},"name":"t"}})");

    EXPECT_EQ(session.handle(R"({"method":"notifications/initialized"})").kind, Kind::ignore);
}

TEST(MCPRelay, AnswersLocallyAndSkipsBlankLines)
{
    Streams streams;
    const auto [status, out, err] = streams.run(
        serverAt("/nonexistent/mcp.sock"),
        "\n  \t\n\xc2\xa0\n{\"id\":1,\"method\":\"ping\"}\r\n{\"method\":\"notifications/initialized\"}\nnot json\n"
        "{\"id\":\"last\",\"method\":\"ping\"}");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
                   "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
                   "{\"id\":\"last\",\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(err, QByteArray());

    Streams empty;
    EXPECT_EQ(empty.run(serverAt("/nonexistent/mcp.sock"), QByteArray()), std::make_tuple(0, QByteArray(), QByteArray()));
}

TEST(MCPRelay, AnswersAToolCallItselfWhenTheAppIsNotRunning)
{
    Streams streams;
    const auto [status, out, err] =
        streams.run(serverAt(socketPath()), R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"t"}})" "\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"Nalto isn't running, or MCP is turned off in Nalto Settings → MCP. Open Nalto and try again.","type":"text"}],"isError":true}})" "\n");
    EXPECT_EQ(err, "nalto-mcp: Nalto socket unavailable: No such file or directory\n");

    // A socket path the address cannot hold: the same answer, nothing on standard error.
    const QString tooLong = "/tmp/" + QString(120, u'l');
    EXPECT_EQ(MCPRelay::forward("{}", 1, serverAt(tooLong), -1),
              MCPProtocol::toolError(1, identity().notRunningMessage()));
}

TEST(MCPRelay, RelaysTheAppsReplyByteForByte)
{
    const QString path = socketPath();
    std::mutex lock;
    QByteArray seen;
    MCPSocketServer app(identity(path), std::nullopt,
                        [&](const QByteArray& line, const MCPPeer&, MCPSocketServer::Reply reply) {
                            {
                                std::lock_guard guard(lock);
                                seen = line;
                            }
                            reply("  {not even json} \t");
                        },
                        MCPPeerPolicy::sameSigner);
    ASSERT_TRUE(app.start().ok());

    Streams streams;
    const auto [status, out, err] = streams.run(
        serverAt(path), R"({"id":1,"method":"initialize","params":{"clientInfo":{"name":"claude-code"}}})" "\n"
                        R"({"id":2,"method":"tools/call","params":{"name":"t"}})" "\n");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out.endsWith("\n  {not even json} \t\n")) << out.constData();
    EXPECT_EQ(err, QByteArray());
    std::lock_guard guard(lock);
    EXPECT_EQ(seen, R"({"id":2,"method":"tools/call","params":{"_meta":{"app.nalto/client":{"name":"claude-code"}},"name":"t"}})");
}

TEST(MCPRelay, GivesUpOnAnAppThatDoesNotAnswer)
{
    const QString path = socketPath();
    std::mutex lock;
    QList<MCPSocketServer::Reply> held;
    MCPSocketServer app(identity(path), std::nullopt,
                        [&](const QByteArray&, const MCPPeer&, MCPSocketServer::Reply reply) {
                            std::lock_guard guard(lock);
                            held.append(std::move(reply)); // answered only after the bridge gave up
                        },
                        MCPPeerPolicy::sameSigner);
    ASSERT_TRUE(app.start().ok());

    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const QByteArray answer = MCPRelay::forward("{\"id\":5}", 5, serverAt(path), err[1], 1);
    ::close(err[1]);
    EXPECT_EQ(answer, MCPProtocol::toolError(5, "Nalto didn't respond. Make sure it's running and try again."));
    EXPECT_EQ(readToEnd(err[0]), "nalto-mcp: Nalto didn't answer the tool call\n");
    ::close(err[0]);
    std::lock_guard guard(lock);
    for (auto& reply : held)
        reply("late");
}

TEST(MCPRelay, EndsQuietlyWhenStandardOutputIsGone)
{
    Streams streams;
    ::close(streams.out[0]);
    streams.out[0] = ::open("/dev/null", O_RDONLY);
    std::signal(SIGPIPE, SIG_IGN);
    // The first answer's write fails (no reader); the bridge stops there with status 0.
    int reader[2];
    ASSERT_EQ(::pipe2(reader, O_CLOEXEC), 0);
    ::close(reader[0]);
    const QByteArray input = "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n";
    Streams::sendAllFd(streams.in[1], input);
    ::close(streams.in[1]);
    EXPECT_EQ(MCPRelay::serve(serverAt("/nonexistent/mcp.sock"), streams.in[0], reader[1], streams.err[1]), 0);
    ::close(reader[1]);
    ::close(streams.in[0]);
    ::close(streams.out[1]);
    ::close(streams.err[1]);
}
