#include "nalto/files/file_ops.h"

#include "platform/posix/atomic_file.h"
#include "platform/posix/fd_io.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace FileOps {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

fs::path fsPath(const QString& path)
{
    return fs::path(native(path).toStdString());
}

QString qPath(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

FileError errorFor(const QString& action, const QString& path, int code)
{
    return FileError{action, path, code};
}

Status copyFile(const QString& from, const QString& to, mode_t mode)
{
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return brisko::fail(lastError(QStringLiteral("read"), from));
    const int out = ::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        const FileError error = lastError(QStringLiteral("created"), to);
        ::close(in);
        return brisko::fail(error);
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const FileError error = lastError(QStringLiteral("read"), from);
            ::close(in);
            ::close(out);
            return brisko::fail(error);
        }
        if (n == 0)
            break;
        if (!platform::posix::writeAll(out, buffer.constData(), n)) {
            const FileError error = lastError(QStringLiteral("written"), to);
            ::close(in);
            ::close(out);
            return brisko::fail(error);
        }
    }
    ::close(in);
    if (::fsync(out) != 0) {
        const FileError error = lastError(QStringLiteral("written"), to);
        ::close(out);
        return brisko::fail(error);
    }
    if (::close(out) != 0)
        return brisko::fail(lastError(QStringLiteral("written"), to));
    return {};
}

Status copyTree(const QString& from, const QString& to)
{
    struct stat st {};
    if (::lstat(native(from).constData(), &st) != 0)
        return brisko::fail(lastError(QStringLiteral("read"), from));
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(fsPath(from), ec);
        if (!ec)
            fs::create_symlink(target, fsPath(to), ec);
        if (ec)
            return brisko::fail(errorFor(QStringLiteral("copied"), from, ec.value()));
        return {};
    }
    if (S_ISREG(st.st_mode))
        return copyFile(from, to, st.st_mode);
    if (!S_ISDIR(st.st_mode))
        return brisko::fail(errorFor(QStringLiteral("copied"), from, ENOTSUP));
    if (::mkdir(native(to).constData(), st.st_mode & 07777) != 0)
        return brisko::fail(lastError(QStringLiteral("created"), to));
    std::error_code ec;
    for (fs::directory_iterator it(fsPath(from), ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = qPath(it->path().filename());
        if (const Status copied = copyTree(from + u'/' + name, to + u'/' + name); !copied)
            return copied;
    }
    if (ec)
        return brisko::fail(errorFor(QStringLiteral("read"), from, ec.value()));
    return {};
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(1 << 20);
        if (x != fb.read(x.size()))
            return false;
    }
    return true;
}

// True when the copy holds the same entries with the same contents as the original.
bool sameTree(const QString& original, const QString& copy)
{
    struct stat a {}, b {};
    if (::lstat(native(original).constData(), &a) != 0 || ::lstat(native(copy).constData(), &b) != 0)
        return false;
    if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return false;
    if (S_ISREG(a.st_mode))
        return sameBytes(original, copy);
    if (S_ISLNK(a.st_mode)) {
        std::error_code e1, e2;
        return fs::read_symlink(fsPath(original), e1) == fs::read_symlink(fsPath(copy), e2) && !e1 && !e2;
    }
    std::error_code ec;
    qsizetype originals = 0;
    for (fs::directory_iterator it(fsPath(original), ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = qPath(it->path().filename());
        if (!sameTree(original + u'/' + name, copy + u'/' + name))
            return false;
        ++originals;
    }
    if (ec)
        return false;
    qsizetype copies = 0;
    for (fs::directory_iterator it(fsPath(copy), ec), end; !ec && it != end; it.increment(ec))
        ++copies;
    return !ec && copies == originals;
}

} // namespace

FileError lastError(const QString& action, const QString& path)
{
    return errorFor(action, path, errno);
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

bool isFolder(const QString& path)
{
    struct stat st {};
    return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status makeFolders(const QString& path, mode_t mode)
{
    if (isFolder(path))
        return {};
    const QString parent = platform::posix::folderOf(path);
    if (parent != path && !isFolder(parent)) {
        if (const Status made = makeFolders(parent, mode); !made)
            return made;
    }
    if (::mkdir(native(path).constData(), mode) != 0) {
        if (errno != EEXIST)
            return brisko::fail(lastError(QStringLiteral("created"), path));
        // Another thread or process may have made the folder since it was looked for; only
        // something else standing at the path is an error.
        if (isFolder(path))
            return {};
        return brisko::fail(errorFor(QStringLiteral("created"), path, ENOTDIR));
    }
    // mkdir honours the umask; the mode asked for is the mode meant.
    ::chmod(native(path).constData(), mode);
    return {};
}

Status removeItem(const QString& path)
{
    // A folder that another thread is still writing into can gain an entry between the listing and
    // the removal of the folder itself; the writer's files are few, so a few more passes take them.
    constexpr int passes = 100;
    std::error_code ec;
    for (int pass = 0; pass < passes; ++pass) {
        ec.clear();
        fs::remove_all(fsPath(path), ec);
        if (ec != std::errc::directory_not_empty)
            break;
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        return brisko::fail(errorFor(QStringLiteral("removed"), path, ec.value()));
    return {};
}

Status syncFolder(const QString& path)
{
    if (const int code = platform::posix::syncFolder(path); code != 0)
        return brisko::fail(errorFor(QStringLiteral("saved"), path, code));
    return {};
}

Status writeAtomically(const QString& path, const QByteArray& bytes, mode_t mode)
{
    if (const int code = platform::posix::writeFileAtomically(path, bytes, mode); code != 0)
        return brisko::fail(errorFor(QStringLiteral("saved"), path, code));
    return {};
}

Status copyVerifyAndRemove(const QString& from, const QString& to)
{
    if (exists(to))
        return brisko::fail(errorFor(QStringLiteral("moved"), to, EEXIST));
    const QString working = to + QStringLiteral(".partial");
    if (const Status cleared = removeItem(working); !cleared)
        return cleared;
    if (const Status copied = copyTree(from, working); !copied) {
        (void)removeItem(working);
        return copied;
    }
    if (!sameTree(from, working)) {
        (void)removeItem(working);
        return brisko::fail(errorFor(QStringLiteral("moved"), from, EIO));
    }
    if (::rename(native(working).constData(), native(to).constData()) != 0) {
        const FileError error = lastError(QStringLiteral("moved"), to);
        (void)removeItem(working);
        return brisko::fail(error);
    }
    (void)syncFolder(platform::posix::folderOf(to));
    // The copy is complete and in place: the original can go. A failure here leaves both, and the
    // copy is the one in use.
    return removeItem(from);
}

Status moveItem(const QString& from, const QString& to)
{
    if (exists(to))
        return brisko::fail(errorFor(QStringLiteral("moved"), to, EEXIST));
    if (::rename(native(from).constData(), native(to).constData()) == 0) {
        (void)syncFolder(platform::posix::folderOf(to));
        return {};
    }
    if (errno != EXDEV)
        return brisko::fail(lastError(QStringLiteral("moved"), from));
    return copyVerifyAndRemove(from, to);
}

} // namespace FileOps
