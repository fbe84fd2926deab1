#pragma once
// Whole writes and line reads on file descriptors, retried across interrupted calls.

#include <QByteArray>

#include <optional>

#include <sys/types.h>

namespace platform::posix {

// Writes every byte with write(2) (nothing else, so it is safe in a signal handler); false on an error or a write that makes no progress.
bool writeAll(int fd, const char* data, qint64 size);

// The same with pwrite(2) from `offset` on; the file's own position does not move, so writers of
// separate ranges of one file need not take turns.
bool writeAllAt(int fd, const char* data, qint64 size, off_t offset);

// Starts writing a range's dirty pages to disk and returns without waiting for them, so that the
// disk works while the caller prepares what comes next. Advice only: nothing is durable until an
// fsync, which then has less left to wait for.
void startWriteback(int fd, off_t offset, off_t size);

// The same with send(2) and MSG_NOSIGNAL, for sockets: a peer that has gone is an error here,
// never a SIGPIPE for the whole process.
bool sendAll(int fd, const char* data, qint64 size);

// The bytes before the first newline; none on end of stream, a read error or time-out, or more
// than `maxBytes` gathered without a newline (a line that ends within the read that crosses the
// limit is still taken whole). Bytes after the newline are dropped.
std::optional<QByteArray> readLine(int fd, qsizetype maxBytes);

} // namespace platform::posix
