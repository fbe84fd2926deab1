#include "brisko/mcp/mcp_socket_server.h"

#include "socket_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

using namespace brisko;
using namespace sockettest;

namespace {

// Records the lines the handler saw; answers at once with "re:<line>" unless told to hold replies.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    QList<QByteArray> lines;
    QList<std::pair<QByteArray, MCPSocketServer::Reply>> held; // line and its reply
    bool hold = false;

    MCPSocketServer::Handler handler()
    {
        return [this](const QByteArray& line, const MCPPeer&, MCPSocketServer::Reply reply) {
            std::unique_lock guard(lock);
            lines.append(line);
            changed.notify_all();
            if (hold) {
                held.append({line, std::move(reply)});
                return;
            }
            guard.unlock();
            reply("re:" + line);
        };
    }
    bool waitForLines(qsizetype n)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return lines.size() >= n; });
    }
    qsizetype lineCount()
    {
        std::lock_guard guard(lock);
        return lines.size();
    }
};

std::unique_ptr<MCPSocketServer> listening(const QString& path, Recorder& recorder,
                                           MCPPeerPolicy policy = MCPPeerPolicy::sameSigner)
{
    auto server = std::make_unique<MCPSocketServer>(identity(path), std::nullopt, recorder.handler(), policy);
    const auto started = server->start();
    EXPECT_TRUE(started.ok()) << qPrintable(started.ok() ? QString() : started.error().description());
    return server;
}

} // namespace

TEST(MCPSocketServer, AnswersOneLinePerConnection)
{
    Recorder recorder;
    const QString path = socketPath();
    auto server = listening(path, recorder);

    // Two messages in one write: only the first is read and answered, then the server closes.
    EXPECT_EQ(exchange(path, "{\"id\":1}\n{\"id\":2}\n"), QByteArray("re:{\"id\":1}\n"));
    // An empty first line reaches the handler as empty bytes.
    EXPECT_EQ(exchange(path, "\nmore"), QByteArray("re:\n"));
    ASSERT_TRUE(recorder.waitForLines(2));
    EXPECT_EQ(recorder.lines, (QList<QByteArray>{"{\"id\":1}", ""}));
    EXPECT_EQ(server->gate().count(), 0);
}

TEST(MCPSocketServer, AddsExactlyOneNewlineToWhateverTheHandlerAnswers)
{
    const QString path = socketPath();
    QByteArray answer;
    MCPSocketServer server(identity(path), std::nullopt,
                           [&](const QByteArray&, const MCPPeer&, MCPSocketServer::Reply reply) { reply(answer); },
                           MCPPeerPolicy::sameSigner);
    ASSERT_TRUE(server.start().ok());
    for (const QByteArray& a : {QByteArray(), QByteArray("x\n"), QByteArray(300000, 'y')}) {
        answer = a;
        EXPECT_EQ(exchange(path, "q\n"), a + "\n");
    }
}

TEST(MCPSocketServer, ClosesUnansweredWhenNoLineArrives)
{
    Recorder recorder;
    const QString path = socketPath();
    auto server = listening(path, recorder);

    // More than the line limit without a newline.
    EXPECT_EQ(exchange(path, QByteArray(MCPSocket::maxLineBytes + 1, 'a')), QByteArray());

    // A 2,000-byte line whose sender shuts its side before the newline.
    const int fd = connectTo(path);
    ASSERT_GE(fd, 0);
    sendAll(fd, QByteArray(2000, 'b'));
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(readToEnd(fd), QByteArray());
    ::close(fd);

    // A client that sends nothing is closed after the receive time-out.
    const auto before = std::chrono::steady_clock::now();
    const int silent = connectTo(path);
    ASSERT_GE(silent, 0);
    EXPECT_EQ(readToEnd(silent), QByteArray());
    ::close(silent);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));

    EXPECT_EQ(recorder.lineCount(), 0);
    EXPECT_EQ(server->gate().count(), 0);
}

TEST(MCPSocketServer, AdmitsSixteenConnectionsAtATime)
{
    Recorder recorder;
    recorder.hold = true;
    const QString path = socketPath();
    auto server = listening(path, recorder);

    QList<int> open;
    for (int i = 0; i < MCPSocketServer::maxConnections; ++i) {
        const int fd = connectTo(path);
        ASSERT_GE(fd, 0);
        sendAll(fd, QByteArray::number(i) + "\n");
        open.append(fd);
    }
    ASSERT_TRUE(recorder.waitForLines(MCPSocketServer::maxConnections));
    EXPECT_EQ(server->gate().count(), MCPSocketServer::maxConnections);

    // The 17th is closed at once, without a byte, and never reaches the handler.
    const int extra = connectTo(path);
    ASSERT_GE(extra, 0);
    sendAll(extra, "17\n");
    EXPECT_EQ(readToEnd(extra), QByteArray());
    ::close(extra);
    EXPECT_EQ(recorder.lineCount(), MCPSocketServer::maxConnections);

    // Once one finishes, a new connection is admitted.
    MCPSocketServer::Reply first;
    {
        std::lock_guard guard(recorder.lock);
        for (qsizetype i = 0; i < recorder.held.size(); ++i) {
            if (recorder.held[i].first == "0")
                first = recorder.held.takeAt(i).second;
        }
        recorder.hold = false;
    }
    ASSERT_TRUE(first);
    first("done");
    first = nullptr;
    EXPECT_EQ(readToEnd(open[0]), QByteArray("done\n"));
    EXPECT_EQ(exchange(path, "again\n"), QByteArray("re:again\n"));

    // A reply that is dropped unanswered still closes its connection and frees its place.
    {
        std::lock_guard guard(recorder.lock);
        recorder.held.clear();
    }
    for (int i = 1; i < open.size(); ++i) {
        EXPECT_EQ(readToEnd(open[i]), QByteArray());
        ::close(open[i]);
    }
    ::close(open[0]);
    EXPECT_EQ(server->gate().count(), 0);
}

TEST(MCPSocketServer, StartsAndStopsCleanly)
{
    Recorder recorder;
    const QString folder = testsupport::freshDir("s") + "/deeper/still";
    const QString path = folder + "/mcp.sock";
    MCPSocketServer server(identity(path), std::nullopt, recorder.handler(), MCPPeerPolicy::sameSigner);
    EXPECT_FALSE(server.isRunning());
    ASSERT_TRUE(server.start().ok());
    EXPECT_TRUE(server.isRunning());
    EXPECT_TRUE(server.start().ok()); // already listening: nothing happens
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(connectTo(path), -1);
    server.stop(); // stopped already: nothing happens

    ASSERT_TRUE(server.start().ok());
    EXPECT_EQ(exchange(path, "back\n"), QByteArray("re:back\n"));
}

TEST(MCPSocketServer, RefusesAPathTooLongForTheSocketAddress)
{
    Recorder recorder;
    const QString folder = testsupport::freshDir("p");
    const qsizetype base = folder.toUtf8().size() + 1;
    ASSERT_LT(base, 90);
    const QString fits = folder + "/" + QString(MCPSocketAddress::maxPathBytes - base, u'f');
    const QString tooLong = folder + "/" + QString(MCPSocketAddress::maxPathBytes - base + 1, u'g');
    ASSERT_EQ(fits.toUtf8().size(), 103);

    MCPSocketServer ok(identity(fits), std::nullopt, recorder.handler(), MCPPeerPolicy::sameSigner);
    EXPECT_TRUE(ok.start().ok());
    MCPSocketServer refused(identity(), tooLong, recorder.handler(), MCPPeerPolicy::sameSigner);
    const auto started = refused.start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().kind, MCPSocketError::Kind::pathTooLong);
    EXPECT_EQ(started.error().description(), "Socket path is too long");
    EXPECT_FALSE(refused.isRunning());
}

TEST(MCPSocketServer, LeavesALiveServerAloneAndReplacesAStaleFile)
{
    Recorder recorder;
    const QString path = socketPath();
    auto first = listening(path, recorder);

    MCPSocketServer second(identity(path), std::nullopt, recorder.handler(), MCPPeerPolicy::sameSigner);
    const auto started = second.start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().kind, MCPSocketError::Kind::inUse);
    EXPECT_EQ(started.error().description(),
              "Another Nalto is already serving MCP on this computer. Quit it and turn MCP off and on again.");
    EXPECT_EQ(exchange(path, "still\n"), QByteArray("re:still\n"));

    // A socket file left behind by a process that died: no listener, so it is replaced.
    const QString stalePath = socketPath();
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, QFile::encodeName(stalePath).constData());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::chmod(address.sun_path, 0666);
        ::close(fd);
    }
    ASSERT_TRUE(QFileInfo::exists(stalePath));
    auto replacing = listening(stalePath, recorder);
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(stalePath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(exchange(stalePath, "fresh\n"), QByteArray("re:fresh\n"));
}

TEST(MCPSocketServer, ReportsAFolderThatCannotBeMade)
{
    Recorder recorder;
    const QString blocker = testsupport::freshDir("b") + "/file";
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    MCPSocketServer server(identity(), blocker + "/sub/mcp.sock", recorder.handler(), MCPPeerPolicy::sameSigner);
    const auto started = server.start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), MCPSocketError::system("mkdir", ENOTDIR));
    EXPECT_EQ(started.error().description(), "mkdir failed: Not a directory");
    EXPECT_FALSE(server.isRunning());
}

TEST(MCPConnectionGate, CountsWithinItsLimitAndNeverBelowZero)
{
    MCPConnectionGate gate(2);
    EXPECT_TRUE(gate.tryEnter());
    EXPECT_TRUE(gate.tryEnter());
    EXPECT_FALSE(gate.tryEnter());
    EXPECT_EQ(gate.count(), 2);
    gate.leave();
    gate.leave();
    gate.leave();
    EXPECT_EQ(gate.count(), 0);
    EXPECT_TRUE(gate.tryEnter());
}
