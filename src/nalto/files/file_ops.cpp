#include "nalto/files/file_ops.h"

#include "platform/posix/atomic_file.h"
#include "platform/posix/fd_io.h"
#include "platform/posix/file_io.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
namespace posix = platform::posix;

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
    posix::FileHandle in(posix::openForReading(from, {.followLinks = false}));
    if (!in.isOpen())
        return brisko::fail(lastError(QStringLiteral("read"), from));
    posix::FileHandle out(posix::createForWriting(to, mode & 07777));
    if (!out.isOpen())
        return brisko::fail(lastError(QStringLiteral("created"), to));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = posix::readSome(in.get(), buffer.data(), buffer.size());
        if (n < 0)
            return brisko::fail(lastError(QStringLiteral("read"), from));
        if (n == 0)
            break;
        if (!posix::writeAll(out.get(), buffer.constData(), n))
            return brisko::fail(lastError(QStringLiteral("written"), to));
    }
    in.close();
    if (!posix::syncFile(out.get()))
        return brisko::fail(lastError(QStringLiteral("written"), to));
    if (!out.close())
        return brisko::fail(lastError(QStringLiteral("written"), to));
    return {};
}

Status copyTree(const QString& from, const QString& to)
{
    const std::optional<posix::EntryStatus> st = posix::statusAt(from, false);
    if (!st)
        return brisko::fail(lastError(QStringLiteral("read"), from));
    if (st->kind == posix::EntryKind::link) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(fsPath(from), ec);
        if (!ec)
            fs::create_symlink(target, fsPath(to), ec);
        if (ec)
            return brisko::fail(errorFor(QStringLiteral("copied"), from, ec.value()));
        return {};
    }
    if (st->kind == posix::EntryKind::regular)
        return copyFile(from, to, st->permissions);
    if (st->kind != posix::EntryKind::folder)
        return brisko::fail(errorFor(QStringLiteral("copied"), from, ENOTSUP));
    if (!posix::makeFolder(to, st->permissions))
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
    const std::optional<posix::EntryStatus> a = posix::statusAt(original, false);
    const std::optional<posix::EntryStatus> b = posix::statusAt(copy, false);
    if (!a || !b || a->kind != b->kind)
        return false;
    if (a->kind == posix::EntryKind::regular)
        return sameBytes(original, copy);
    if (a->kind == posix::EntryKind::link) {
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
    return posix::statusAt(path, false).has_value();
}

bool isFolder(const QString& path)
{
    const std::optional<posix::EntryStatus> st = posix::statusAt(path, true);
    return st && st->kind == posix::EntryKind::folder;
}

Status makeFolders(const QString& path, mode_t mode)
{
    if (isFolder(path))
        return {};
    const QString parent = posix::folderOf(path);
    if (parent != path && !isFolder(parent)) {
        if (const Status made = makeFolders(parent, mode); !made)
            return made;
    }
    if (!posix::makeFolder(path, mode)) {
        if (errno != EEXIST)
            return brisko::fail(lastError(QStringLiteral("created"), path));
        // Another thread or process may have made the folder since it was looked for; only
        // something else standing at the path is an error.
        if (isFolder(path))
            return {};
        return brisko::fail(errorFor(QStringLiteral("created"), path, ENOTDIR));
    }
    // mkdir honours the umask; the mode asked for is the mode meant.
    posix::setMode(path, mode);
    return {};
}

Status makePrivateFolder(const QString& path)
{
    if (const Status made = makeFolders(path, 0700); !made)
        return made;
    return setMode(path, 0700);
}

Status setMode(const QString& path, mode_t mode)
{
    if (!posix::setMode(path, mode))
        return brisko::fail(lastError(QStringLiteral("protected"), path));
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
    if (const int code = posix::syncFolder(path); code != 0)
        return brisko::fail(errorFor(QStringLiteral("saved"), path, code));
    return {};
}

Status writeAtomically(const QString& path, const QByteArray& bytes, mode_t mode)
{
    if (const int code = posix::writeFileAtomically(path, bytes, mode); code != 0)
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
    if (!posix::renameEntry(working, to)) {
        const FileError error = lastError(QStringLiteral("moved"), to);
        (void)removeItem(working);
        return brisko::fail(error);
    }
    (void)syncFolder(posix::folderOf(to));
    // The copy is complete and in place: the original can go. A failure here leaves both, and the
    // copy is the one in use.
    return removeItem(from);
}

Status moveItem(const QString& from, const QString& to)
{
    if (exists(to))
        return brisko::fail(errorFor(QStringLiteral("moved"), to, EEXIST));
    if (posix::renameEntry(from, to)) {
        (void)syncFolder(posix::folderOf(to));
        return {};
    }
    if (errno != EXDEV)
        return brisko::fail(lastError(QStringLiteral("moved"), from));
    return copyVerifyAndRemove(from, to);
}

} // namespace FileOps
