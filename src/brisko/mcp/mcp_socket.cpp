#include "brisko/mcp/mcp_socket.h"

#include "brisko/mcp/mcp_protocol.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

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
    const QByteArray bytes = path.toUtf8();
    if (bytes.size() > maxPathBytes)
        return std::nullopt;
    Address result;
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(bytes.size()) + 1);
    return result;
}

bool hasListener(const QString& path)
{
    const std::optional<Address> address = make(path);
    if (!address)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address->address), address->length) == 0;
    ::close(fd);
    return connected;
}

} // namespace MCPSocketAddress

namespace MCPSocketIO {

bool configure(int fd, int timeoutSeconds)
{
    // Linux has no SO_NOSIGPIPE: every write on these sockets passes MSG_NOSIGNAL instead.
    timeval timeout{timeoutSeconds, 0};
    const bool receive = ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
    const bool send = ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
    return receive && send;
}

std::optional<QByteArray> readLine(int fd)
{
    constexpr qsizetype chunk = 16384;
    QByteArray gathered;
    char buffer[chunk];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return std::nullopt;
        const void* newline = std::memchr(buffer, '\n', static_cast<size_t>(n));
        if (newline) {
            gathered.append(buffer, static_cast<const char*>(newline) - buffer);
            return gathered;
        }
        gathered.append(buffer, n);
        // Tested only after a read without a newline: a line that ends within the read crossing
        // the limit is still taken whole.
        if (gathered.size() > MCPSocket::maxLineBytes)
            return std::nullopt;
    }
}

bool writeAll(const char* data, qsizetype size, int fd)
{
    if (!data)
        return false;
    qsizetype offset = 0;
    while (offset < size) {
        const ssize_t n = ::send(fd, data + offset, static_cast<size_t>(size - offset), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        offset += n;
    }
    return true;
}

bool writeLine(const QByteArray& bytes, int fd)
{
    QByteArray line = bytes;
    line.append('\n');
    return writeAll(line.constData(), line.size(), fd);
}

} // namespace MCPSocketIO

} // namespace brisko
