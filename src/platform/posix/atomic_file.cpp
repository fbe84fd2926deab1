#include "platform/posix/atomic_file.h"

#include "platform/posix/fd_io.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Flushes an open file or folder; EINVAL and EROFS mean the file system cannot, which is no error.
int syncDescriptor(int fd)
{
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS)
        return 0;
    return errno;
}

} // namespace

QString partialPath(const QString& path)
{
    return path + QStringLiteral(".partial");
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

int syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int code = syncDescriptor(fd);
    ::close(fd);
    return code;
}

int replaceWith(const QString& working, const QString& path)
{
    const QByteArray workingName = native(working);
    const int fd = ::open(workingName.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    int code = fd < 0 ? errno : syncDescriptor(fd);
    if (fd >= 0)
        ::close(fd);
    if (code == 0 && ::rename(workingName.constData(), native(path).constData()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(workingName.constData());
        return code;
    }
    return syncFolder(folderOf(path));
}

int writeFileAtomically(const QString& path, QByteArrayView bytes, mode_t mode)
{
    const QString working = partialPath(path);
    const QByteArray workingName = native(working);
    // A working file left by an interrupted write is stale: start over.
    ::unlink(workingName.constData());
    const int fd = ::open(workingName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return errno;
    int code = 0;
    errno = 0;
    if (!writeAll(fd, bytes.data(), bytes.size()))
        code = errno != 0 ? errno : EIO;
    else
        code = syncDescriptor(fd);
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code != 0) {
        ::unlink(workingName.constData());
        return code;
    }
    if (::rename(workingName.constData(), native(path).constData()) != 0) {
        code = errno;
        ::unlink(workingName.constData());
        return code;
    }
    return syncFolder(folderOf(path));
}

} // namespace platform::posix
