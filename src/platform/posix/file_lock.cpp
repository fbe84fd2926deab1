#include "platform/posix/file_lock.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace platform::posix {

FileLock lockExclusively(const QString& path)
{
    FileLock lock;
    FileHandle handle(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!handle.isOpen()) {
        lock.error = errno;
        lock.openFailed = true;
        return lock;
    }
    if (::flock(handle.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            lock.heldElsewhere = true;
        else
            lock.error = error;
        return lock;
    }
    lock.handle = std::move(handle);
    return lock;
}

} // namespace platform::posix
