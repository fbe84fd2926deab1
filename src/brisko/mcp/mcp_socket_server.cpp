#include "brisko/mcp/mcp_socket_server.h"

#include <QFile>
#include <QRunnable>
#include <QThreadPool>

#include "platform/posix/local_socket.h"
#include "platform/posix/file_io.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace brisko {

// ---- gate ----

bool MCPConnectionGate::tryEnter()
{
    std::lock_guard guard(m_lock);
    if (m_count >= limit)
        return false;
    ++m_count;
    return true;
}

void MCPConnectionGate::leave()
{
    std::lock_guard guard(m_lock);
    m_count = std::max(m_count - 1, 0);
}

int MCPConnectionGate::count() const
{
    std::lock_guard guard(m_lock);
    return m_count;
}

namespace {

// Connection work of every server: blocking peer checks and reads, each bounded by the time-outs.
// Lives for the process, so a connection may outlive its server.
QThreadPool& connectionPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4 * MCPSocketServer::maxConnections);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return *pool;
}

// One accepted connection: counted out of the gate and closed when the last reference goes. The
// place is given back first, so a client that sees the close can connect again at once.
struct Connection {
    int fd;
    std::shared_ptr<MCPConnectionGate> gate;
    ~Connection()
    {
        gate->leave();
        platform::posix::FileHandle(fd).close();
    }
};

// Creates the folder and any missing parents, owner-only.
Status<MCPSocketError> makeFolders(const QString& folder)
{
    for (qsizetype i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != u'/')
            continue;
        if (!platform::posix::makeFolder(folder.first(i), 0700) && errno != EEXIST)
            return fail(MCPSocketError::system(QStringLiteral("mkdir"), errno));
    }
    return {};
}

void serve(std::shared_ptr<Connection> connection, MCPPeerPolicy policy, MCPPeerOptions options,
           MCPSocketServer::Handler handler, const QLoggingCategory& logger)
{
    const std::optional<MCPPeer> peer = MCPPeer::identify(connection->fd, policy, options);
    if (!peer) {
        qCCritical(logger, "MCP socket refused a process that isn't this app's own --mcp bridge");
        return;
    }
    const std::optional<QByteArray> line = MCPSocketIO::readLine(connection->fd);
    if (!line)
        return;
    handler(*line, *peer, [connection](const QByteArray& reply) mutable {
        if (!connection)
            return;
        (void)MCPSocketIO::writeLine(reply, connection->fd);
        connection.reset();
    });
}

} // namespace

// ---- listener ----

struct MCPSocketServer::Listener {
    platform::posix::LocalListener socket;
    std::thread thread;

    explicit Listener(platform::posix::LocalListener listening) : socket(std::move(listening)) {}
    ~Listener()
    {
        socket.wake();
        if (thread.joinable())
            thread.join();
    }
};

MCPSocketServer::MCPSocketServer(MCPServerIdentity identity, std::optional<QString> path, Handler handler,
                                 MCPPeerPolicy policy, MCPPeerOptions peerOptions)
    : m_identity(std::move(identity)),
      m_path(path ? *path : m_identity.socketPath()),
      m_handler(std::move(handler)),
      m_policy(policy),
      m_peerOptions(std::move(peerOptions)),
      m_gate(std::make_shared<MCPConnectionGate>(maxConnections))
{
}

MCPSocketServer::~MCPSocketServer()
{
    stop();
}

bool MCPSocketServer::isRunning() const
{
    std::lock_guard guard(m_sourceLock);
    return m_source != nullptr;
}

Status<MCPSocketError> MCPSocketServer::start()
{
    std::lock_guard guard(m_sourceLock);
    if (m_source)
        return {};

    const qsizetype slash = m_path.lastIndexOf(u'/');
    if (slash > 0) {
        if (auto made = makeFolders(m_path.first(slash)); !made)
            return made;
    }
    const std::optional<MCPSocketAddress::Address> address = MCPSocketAddress::make(m_path);
    if (!address)
        return fail(MCPSocketError{MCPSocketError::Kind::pathTooLong, {}, 0, {}});

    if (platform::posix::hasListener(*address))
        return fail(MCPSocketError{MCPSocketError::Kind::inUse, {}, 0, m_identity.appName});

    platform::posix::SocketFailure failure;
    std::optional<platform::posix::LocalListener> listening =
        platform::posix::LocalListener::listen(m_path, *address, 8, failure);
    if (!listening)
        return fail(MCPSocketError::system(failure.call, failure.error));

    auto listener = std::make_unique<Listener>(std::move(*listening));
    const QLoggingCategory& logger = m_identity.logger();
    listener->thread = std::thread([socket = &listener->socket, gate = m_gate, policy = m_policy,
                                    options = m_peerOptions, handler = m_handler, &logger] {
        socket->acceptUntilWoken([&](int connection) {
            if (!gate->tryEnter()) {
                platform::posix::FileHandle(connection).close();
                return;
            }
            MCPSocketIO::configure(connection, timeoutSeconds);
            std::shared_ptr<Connection> shared(new Connection{connection, gate});
            connectionPool().start(
                [shared, policy, options, handler, &logger] { serve(shared, policy, options, handler, logger); });
        });
    });
    m_source = std::move(listener);
    qCInfo(logger, "MCP socket listening at %s", qUtf8Printable(m_path));
    return {};
}

void MCPSocketServer::stop()
{
    std::unique_ptr<Listener> source;
    {
        std::lock_guard guard(m_sourceLock);
        source = std::move(m_source);
    }
    if (!source)
        return;
    source.reset(); // wakes and joins the accept thread, closes the listening socket
    platform::posix::removeFile(m_path);
    qCInfo(m_identity.logger(), "MCP socket stopped");
}

} // namespace brisko
