#include "brisko/mcp/mcp_peer.h"
#include "brisko/mcp/mcp_socket_server.h"

#include "socket_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace brisko;
using namespace sockettest;

namespace {

const QString probe = QStringLiteral(MCP_PROBE);

// A server that answers "ok" and remembers the peers it admitted.
struct PeerServer {
    std::mutex lock;
    QList<MCPPeer> admitted;
    std::unique_ptr<MCPSocketServer> server;
    QString path = socketPath();

    PeerServer(MCPPeerPolicy policy, MCPPeerOptions options = {})
    {
        server = std::make_unique<MCPSocketServer>(
            identity(path), std::nullopt,
            [this](const QByteArray&, const MCPPeer& peer, MCPSocketServer::Reply reply) {
                {
                    std::lock_guard guard(lock);
                    admitted.append(peer);
                }
                reply("ok");
            },
            policy, std::move(options));
        EXPECT_TRUE(server->start().ok());
    }
    qsizetype admittedCount()
    {
        std::lock_guard guard(lock);
        return admitted.size();
    }
};

// Runs the probe executable (a different program from this test) against the socket.
int runProbe(const QString& program, const QString& path, QByteArray* output = nullptr,
             const QStringList& extra = {})
{
    QProcess process;
    process.start(program, QStringList{path, "{}"} + extra);
    if (!process.waitForFinished(20000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A child of this process, so the same executable file, asks the server. 0: answered.
int askFromForkedChild(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, native.constData());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        if (::send(fd, "{}\n", 3, MSG_NOSIGNAL) != 3)
            ::_exit(4);
        char buffer[16];
        ::_exit(::read(fd, buffer, sizeof buffer) > 0 ? 0 : 4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QString copyOf(const QString& file, bool changeContents)
{
    const QString copy = testsupport::freshDir("x") + "/" + QFileInfo(file).fileName();
    EXPECT_TRUE(QFile::copy(file, copy));
    if (changeContents) {
        QFile f(copy);
        EXPECT_TRUE(f.open(QIODevice::Append));
        f.write("\0", 1);
    }
    return copy;
}

} // namespace

TEST(MCPPeer, SameSignerAdmitsOnlyThisAppsOwnExecutable)
{
    PeerServer server(MCPPeerPolicy::sameSigner);
    EXPECT_EQ(askFromForkedChild(server.path), 0);
    EXPECT_EQ(server.admittedCount(), 1);

    // Another program of the same user connects but is closed without an answer.
    EXPECT_EQ(runProbe(probe, server.path), 4);
    EXPECT_EQ(server.admittedCount(), 1);
}

TEST(MCPPeer, SameUserAdmitsAnyProgramOfTheUser)
{
    PeerServer server(MCPPeerPolicy::sameUser);
    QByteArray output;
    EXPECT_EQ(runProbe(probe, server.path, &output), 0);
    EXPECT_EQ(output, "ok\n");
}

TEST(MCPPeer, ComparesContentsWhenTheFileIsAnother)
{
    // The app's own file replaced in place by an identical copy still admits its bridge...
    const QString sameContents = copyOf(probe, false);
    PeerServer same(MCPPeerPolicy::sameSigner, MCPPeerOptions{sameContents, false});
    EXPECT_EQ(runProbe(probe, same.path), 0);

    // ...but a file with other contents does not.
    const QString otherContents = copyOf(probe, true);
    PeerServer other(MCPPeerPolicy::sameSigner, MCPPeerOptions{otherContents, false});
    EXPECT_EQ(runProbe(probe, other.path), 4);
    EXPECT_EQ(other.admittedCount(), 0);
}

TEST(MCPPeer, NothingToCompareAgainstAdmitsNoOneUnlessTheDeveloperSwitchIsOn)
{
    PeerServer closed(MCPPeerPolicy::sameSigner, MCPPeerOptions{"/nonexistent/nalto", false});
    EXPECT_EQ(askFromForkedChild(closed.path), 4);
    EXPECT_EQ(closed.admittedCount(), 0);

    PeerServer open(MCPPeerPolicy::sameSigner, MCPPeerOptions{"/nonexistent/nalto", true});
    EXPECT_EQ(askFromForkedChild(open.path), 0);
}

TEST(MCPPeer, RefusesAnotherUserUnderEitherPolicy)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    for (MCPPeerPolicy policy : {MCPPeerPolicy::sameUser, MCPPeerPolicy::sameSigner}) {
        PeerServer server(policy);
        // Let the other user reach the socket file, so that only the peer check stands in the way:
        // only the folders of this test's own root are opened, never the system's (such as /tmp).
        const QString root = testsupport::testRoot();
        for (QString dir = QFileInfo(server.path).path(); dir.startsWith(root); dir = QFileInfo(dir).path())
            ::chmod(QFile::encodeName(dir).constData(), 0755);
        ::chmod(QFile::encodeName(server.path).constData(), 0666);
        const QString runnable = copyOf(probe, false); // reachable by the other user too
        ::chmod(QFile::encodeName(runnable).constData(), 0755);
        EXPECT_EQ(runProbe(runnable, server.path, nullptr, {"--as-nobody"}), 4);
        EXPECT_EQ(server.admittedCount(), 0);
    }
}

TEST(MCPPeer, NamesTheAppThatLaunchedTheBridgeSkippingShells)
{
    PeerServer server(MCPPeerPolicy::sameUser);
    const QString self = QFileInfo("/proc/self/exe").symLinkTarget();

    // Launched straight from this test process, and through a shell in between.
    EXPECT_EQ(runProbe(probe, server.path), 0);
    QProcess shell;
    shell.start("/bin/sh", {"-c", "\"$0\" \"$1\" '{}'; exit $?", probe, server.path});
    ASSERT_TRUE(shell.waitForFinished(20000));
    EXPECT_EQ(shell.exitCode(), 0);

    ASSERT_EQ(server.admittedCount(), 2);
    for (const MCPPeer& peer : server.admitted) {
        ASSERT_TRUE(peer.client.has_value());
        EXPECT_EQ(peer.client->path, self);
        EXPECT_EQ(peer.client->name, QFileInfo(self).fileName());
        EXPECT_EQ(peer.client->appId, std::nullopt);
        EXPECT_EQ(peer.client->key(), self);
    }
    EXPECT_NE(server.admitted[0].pid, server.admitted[1].pid);
}

TEST(MCPPeer, ClientRoundTripsThroughJson)
{
    const MCPPeer::Client withId{"org.example.Agent", "agent", "/app/bin/agent"};
    EXPECT_EQ(withId.jsonObject(),
              (QJsonObject{{"bundleIdentifier", "org.example.Agent"}, {"name", "agent"}, {"path", "/app/bin/agent"}}));
    EXPECT_EQ(MCPPeer::Client::fromJson(withId.jsonObject()), withId);
    EXPECT_EQ(withId.key(), "org.example.Agent");
    const MCPPeer::Client plain{std::nullopt, "agent", "/usr/bin/agent"};
    EXPECT_FALSE(plain.jsonObject().contains("bundleIdentifier"));
    EXPECT_EQ(MCPPeer::Client::fromJson(QJsonObject{{"name", "agent"}}), std::nullopt);
}
