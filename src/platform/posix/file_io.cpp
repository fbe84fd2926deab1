#include "platform/posix/file_io.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform::posix {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Calls `read(got)`, one system call for the bytes from `got` on, until `size` bytes are in or the
// file ends.
template <typename Read>
qint64 readEvery(qint64 size, Read&& read)
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t r = read(got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

EntryStatus entryStatus(const struct stat& st)
{
    EntryStatus status;
    status.kind = S_ISREG(st.st_mode)   ? EntryKind::regular
                  : S_ISDIR(st.st_mode) ? EntryKind::folder
                  : S_ISLNK(st.st_mode) ? EntryKind::link
                                        : EntryKind::other;
    status.size = qint64(st.st_size);
    status.allocatedBytes = qint64(st.st_blocks) * 512;
    status.modifiedNanoseconds = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    status.device = quint64(st.st_dev);
    status.inode = quint64(st.st_ino);
    status.owner = st.st_uid;
    status.permissions = st.st_mode & 07777;
    return status;
}

} // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

int FileHandle::release() noexcept
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool FileHandle::close()
{
    if (m_fd < 0)
        return true;
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc == 0;
}

int openForReading(const QString& path, ReadOpening how)
{
    int flags = O_RDONLY | O_CLOEXEC;
    if (!how.followLinks)
        flags |= O_NOFOLLOW;
    if (how.nonBlocking)
        flags |= O_NONBLOCK;
    return ::open(native(path).constData(), flags);
}

int createForWriting(const QString& path, mode_t mode, Creation how, bool exactMode)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (how == Creation::exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(native(path).constData(), flags, mode);
    if (fd >= 0 && exactMode)
        ::fchmod(fd, mode); // the umask may have taken bits away, never added any
    return fd;
}

qint64 readUpTo(int fd, char* out, qint64 size)
{
    return readEvery(size, [&](qint64 got) { return ::read(fd, out + got, size_t(size - got)); });
}

qint64 readUpToAt(int fd, char* out, qint64 size, qint64 offset)
{
    return readEvery(size, [&](qint64 got) { return ::pread(fd, out + got, size_t(size - got), off_t(offset + got)); });
}

qint64 readSome(int fd, char* out, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(fd, out, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

qint64 readIntoPieces(int fd, std::span<const ReadPiece> pieces)
{
    qint64 wanted = 0;
    for (const ReadPiece& piece : pieces)
        wanted += piece.size;
    std::vector<iovec> vectors(pieces.size());
    return readEvery(wanted, [&](qint64 got) {
        // The pieces not yet full, the first one from where the last read left it.
        int count = 0;
        qint64 skipped = 0;
        for (const ReadPiece& piece : pieces) {
            if (skipped + piece.size <= got) {
                skipped += piece.size;
                continue;
            }
            const qint64 within = std::max<qint64>(0, got - skipped);
            vectors[size_t(count)].iov_base = static_cast<char*>(piece.data) + within;
            vectors[size_t(count)].iov_len = size_t(piece.size - within);
            skipped += piece.size;
            ++count;
        }
        return ::readv(fd, vectors.data(), count);
    });
}

qint64 positionOf(int fd)
{
    return qint64(::lseek(fd, 0, SEEK_CUR));
}

void seekToEnd(int fd)
{
    ::lseek(fd, 0, SEEK_END);
}

void adviseSequentialReading(int fd)
{
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool syncFile(int fd)
{
    return ::fsync(fd) == 0;
}

std::optional<EntryStatus> statusAt(const QString& path, bool followLinks)
{
    struct stat st {};
    const QByteArray name = native(path);
    if ((followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        return std::nullopt;
    return entryStatus(st);
}

std::optional<EntryStatus> statusOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return entryStatus(st);
}

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(native(path).constData(), mode) == 0;
}

bool setMode(int fd, mode_t mode)
{
    return ::fchmod(fd, mode) == 0;
}

bool makeFolder(const QString& path, mode_t mode)
{
    return ::mkdir(native(path).constData(), mode) == 0;
}

bool renameEntry(const QString& from, const QString& to)
{
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

bool removeFile(const QString& path)
{
    return ::unlink(native(path).constData()) == 0;
}

CreationMask::CreationMask(mode_t mask) : m_previous(::umask(mask)) {}

CreationMask::~CreationMask()
{
    ::umask(m_previous);
}

} // namespace platform::posix
