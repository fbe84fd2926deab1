#pragma once
// Client-side helpers for tests of the local MCP socket: real Unix-domain sockets in the test's
// private root.

#include "brisko/mcp/mcp_server.h"
#include "test_env.h"

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sockettest {

inline brisko::MCPServerIdentity identity(const QString& socketPath = QStringLiteral("/nonexistent/mcp.sock"))
{
    return {"Nalto", "nalto", "dev", "app.nalto", QUrl::fromLocalFile(socketPath), "app.nalto/client",
            "Settings \u2192 MCP"};
}

// A fresh socket path in a short folder (Unix socket paths stay under 108 bytes).
inline QString socketPath()
{
    return testsupport::freshDir(QStringLiteral("s")) + QStringLiteral("/mcp.sock");
}

// A connected client socket, or -1.
inline int connectTo(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toUtf8();
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        offset += n;
    }
    return true;
}

// Everything the server writes until it closes (a reset counts as the end).
inline QByteArray readToEnd(int fd)
{
    QByteArray all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return all;
        all.append(buffer, n);
    }
}

// Connect, send, read to the end; none when the connect fails.
inline std::optional<QByteArray> exchange(const QString& path, const QByteArray& bytes)
{
    const int fd = connectTo(path);
    if (fd < 0)
        return std::nullopt;
    sendAll(fd, bytes);
    QByteArray reply = readToEnd(fd);
    ::close(fd);
    return reply;
}

} // namespace sockettest
