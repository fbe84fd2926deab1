#include "brisko/mcp/mcp_socket.h"

#include "brisko/mcp/mcp_protocol.h"

#include "platform/posix/fd_io.h"

#include <cstring>

namespace brisko {

QString MCPSocketError::description() const
{
    switch (kind) {
    case Kind::system:
        return call + QStringLiteral(" failed: ") + QString::fromLocal8Bit(std::strerror(error));
    case Kind::inUse:
        return QStringLiteral("Another ") + appName
               + QStringLiteral(" is already serving MCP on this computer. Quit it and turn MCP off and on again.");
    case Kind::pathTooLong:
        return QStringLiteral("Socket path is too long");
    }
    return {};
}

namespace MCPSocketAddress {

std::optional<Address> make(const QString& path)
{
    return Address::make(path, maxPathBytes);
}

bool hasListener(const QString& path)
{
    const std::optional<Address> address = make(path);
    return address && platform::posix::hasListener(*address);
}

} // namespace MCPSocketAddress

namespace MCPSocketIO {

bool configure(int fd, int timeoutSeconds)
{
    // Linux has no SO_NOSIGPIPE: every write on these sockets passes MSG_NOSIGNAL instead.
    return platform::posix::setTimeouts(fd, timeoutSeconds);
}

std::optional<QByteArray> readLine(int fd)
{
    return platform::posix::readLine(fd, MCPSocket::maxLineBytes);
}

bool writeAll(const char* data, qsizetype size, int fd)
{
    return data && platform::posix::sendAll(fd, data, size);
}

bool writeLine(const QByteArray& bytes, int fd)
{
    QByteArray line = bytes;
    line.append('\n');
    return writeAll(line.constData(), line.size(), fd);
}

} // namespace MCPSocketIO

} // namespace brisko
