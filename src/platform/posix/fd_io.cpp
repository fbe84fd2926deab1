#include "platform/posix/fd_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::posix {
namespace {

template <typename Call>
bool writeEvery(const char* data, qint64 size, Call call)
{
    if (!data && size > 0)
        return false;
    while (size > 0) {
        const ssize_t n = call(data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

bool writeAll(int fd, const char* data, qint64 size)
{
    return writeEvery(data, size, [fd](const char* d, size_t n) { return ::write(fd, d, n); });
}

bool writeAllAt(int fd, const char* data, qint64 size, off_t offset)
{
    return writeEvery(data, size, [fd, &offset](const char* d, size_t n) {
        const ssize_t written = ::pwrite(fd, d, n, offset);
        if (written > 0)
            offset += written;
        return written;
    });
}

void startWriteback(int fd, off_t offset, off_t size)
{
    (void)::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
}

bool sendAll(int fd, const char* data, qint64 size)
{
    return writeEvery(data, size, [fd](const char* d, size_t n) { return ::send(fd, d, n, MSG_NOSIGNAL); });
}

std::optional<QByteArray> readLine(int fd, qsizetype maxBytes)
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
        if (gathered.size() > maxBytes)
            return std::nullopt;
    }
}

} // namespace platform::posix
