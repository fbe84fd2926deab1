#include "brisko/mcp/mcp_socket_server.h"

#include <QFile>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
        ::close(fd);
    }
};

// Creates the folder and any missing parents, owner-only.
Status<MCPSocketError> makeFolders(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const QByteArray prefix = path.first(i);
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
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
    int socket = -1;
    int wake = -1;
    std::thread thread;

    ~Listener()
    {
        const uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
        if (thread.joinable())
            thread.join();
        ::close(socket);
        ::close(wake);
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

    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
        const bool answered = ::connect(probe, reinterpret_cast<const sockaddr*>(&address->address), address->length) == 0;
        ::close(probe);
        if (answered)
            return fail(MCPSocketError{MCPSocketError::Kind::inUse, {}, 0, m_identity.appName});
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(MCPSocketError::system(QStringLiteral("socket"), errno));
    const QByteArray nativePath = QFile::encodeName(m_path);
    ::unlink(nativePath.constData());
    // The file is born owner-only, so it is never open to others, even for a moment.
    const mode_t previousMask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address->address), address->length);
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0) {
        ::close(fd);
        return fail(MCPSocketError::system(QStringLiteral("bind"), bindError));
    }
    if (::chmod(nativePath.constData(), 0600) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(nativePath.constData());
        return fail(MCPSocketError::system(QStringLiteral("chmod"), error));
    }
    if (::listen(fd, 8) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(nativePath.constData());
        return fail(MCPSocketError::system(QStringLiteral("listen"), error));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(nativePath.constData());
        return fail(MCPSocketError::system(QStringLiteral("eventfd"), error));
    }

    auto listener = std::make_unique<Listener>();
    listener->socket = fd;
    listener->wake = wake;
    const QLoggingCategory& logger = m_identity.logger();
    listener->thread = std::thread([fd, wake, gate = m_gate, policy = m_policy, options = m_peerOptions,
                                    handler = m_handler, &logger] {
        pollfd watched[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (watched[1].revents != 0)
                return;
            for (;;) {
                const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0)
                    break;
                if (!gate->tryEnter()) {
                    ::close(connection);
                    continue;
                }
                MCPSocketIO::configure(connection, timeoutSeconds);
                std::shared_ptr<Connection> shared(new Connection{connection, gate});
                connectionPool().start(
                    [shared, policy, options, handler, &logger] { serve(shared, policy, options, handler, logger); });
            }
        }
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
    ::unlink(QFile::encodeName(m_path).constData());
    qCInfo(m_identity.logger(), "MCP socket stopped");
}

} // namespace brisko
