#pragma once
// The local socket's shared pieces, used by the server and by the bridge on the client side:
// addresses for a path, the socket options of a connected socket, and one-line reading and writing.
//
// One connection carries one request line and one reply line. A path may have at most 103 UTF-8
// bytes, whatever the platform would take, so the same path works wherever the app runs.

#include "platform/posix/local_socket.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace brisko {

struct MCPSocketError {
    enum class Kind { system, inUse, pathTooLong };
    Kind kind = Kind::system;
    QString call;    // system: the failing call
    int error = 0;   // system: errno
    QString appName; // inUse

    static MCPSocketError system(const QString& call, int error) { return {Kind::system, call, error, {}}; }
    QString description() const;
    bool operator==(const MCPSocketError&) const = default;
};

namespace MCPSocketAddress {
constexpr qsizetype maxPathBytes = 103;

using Address = platform::posix::LocalAddress;

// None when the path's UTF-8 form is longer than 103 bytes.
std::optional<Address> make(const QString& path);
// Whether something accepts connections at the path right now.
bool hasListener(const QString& path);
} // namespace MCPSocketAddress

namespace MCPSocketIO {
// Per-call send and receive time-outs in whole seconds on a connected socket.
bool configure(int fd, int timeoutSeconds);
// The bytes before the first newline; none on end of stream, a read error or time-out, or more
// than MCPSocket::maxLineBytes gathered without a newline. Bytes after the newline are dropped.
std::optional<QByteArray> readLine(int fd);
// The bytes followed by one newline, written completely.
bool writeLine(const QByteArray& bytes, int fd);
bool writeAll(const char* data, qsizetype size, int fd);
} // namespace MCPSocketIO

} // namespace brisko
