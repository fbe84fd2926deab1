#include "brisko/updater/install_layout.h"

#include "platform/posix/symbolic_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <memory>

namespace brisko {

namespace {

constexpr auto kPartial = QLatin1StringView(".partial");

UpdateError unpackError()
{
    return {UpdateError::Kind::unpack, QStringLiteral("The update couldn't be unpacked.")};
}

UpdateError installError()
{
    return {UpdateError::Kind::install, QStringLiteral("The update couldn't be installed.")};
}

// An archive member's path made relative to the destination; none for an absolute path or one that
// climbs out with "..".
std::optional<QString> memberPath(const char* raw)
{
    if (!raw)
        return std::nullopt;
    const QString path = QString::fromUtf8(raw);
    if (path.isEmpty() || path.startsWith(u'/'))
        return std::nullopt;
    QStringList parts;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return std::nullopt;
        if (part != u".")
            parts << part;
    }
    return parts.join(u'/');
}

bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        return QFile::remove(path);
    if (!info.exists())
        return true;
    return QDir(path).removeRecursively();
}

Status<UpdateError> extract(const QString& archivePath, const QString& destination)
{
    using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
    using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;
    Reader reader(archive_read_new(), &archive_read_free);
    Writer writer(archive_write_disk_new(), &archive_write_free);
    if (!reader || !writer)
        return fail(unpackError());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // No owners, nothing written through a link, no "..". Members are placed below the destination by
    // absolute paths made here, after each member's own path was checked to be relative and inside.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return fail(unpackError());

    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const auto relative = memberPath(archive_entry_pathname(entry));
        if (!relative)
            return fail(unpackError());
        if (relative->isEmpty())
            continue; // the archive's own root folder
        const unsigned type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return fail(unpackError());
        archive_entry_set_pathname(entry, QFile::encodeName(destination + u'/' + *relative).constData());
        if (const char* target = archive_entry_hardlink(entry)) {
            const auto linkTarget = memberPath(target);
            if (!linkTarget || linkTarget->isEmpty())
                return fail(unpackError());
            archive_entry_set_hardlink(entry, QFile::encodeName(destination + u'/' + *linkTarget).constData());
        }
        if (type == AE_IFLNK) {
            // A symbolic link may only name something inside the tree, relative to its own folder.
            const QString target = QString::fromUtf8(archive_entry_symlink(entry));
            const QString resolved = QDir::cleanPath(QFileInfo(*relative).path() + u'/' + target);
            if (target.startsWith(u'/') || resolved.startsWith(QLatin1StringView("..")))
                return fail(unpackError());
        }
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return fail(unpackError());
        if (archive_entry_size(entry) > 0 && type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int read = ARCHIVE_OK;
            while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                    return fail(unpackError());
            }
            if (read != ARCHIVE_EOF)
                return fail(unpackError());
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return fail(unpackError());
    }
    if (status != ARCHIVE_EOF || archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail(unpackError());
    return {};
}

} // namespace

std::optional<InstallLayout> InstallLayout::ofExecutable(const QString& executablePath)
{
    const QString real = QFileInfo(executablePath).canonicalFilePath();
    if (real.isEmpty())
        return std::nullopt;
    // Walk up to a folder "versions/<version>" whose prefix's "current" resolves to that folder.
    QDir dir = QFileInfo(real).dir();
    while (!dir.isRoot()) {
        const QString versionFolder = dir.absolutePath();
        QDir parent = dir;
        if (!parent.cdUp())
            break;
        if (QFileInfo(parent.absolutePath()).fileName() == u"versions") {
            QDir prefix = parent;
            prefix.cdUp();
            InstallLayout layout(prefix.absolutePath(), QDir(versionFolder).relativeFilePath(real));
            if (QFileInfo(layout.currentLink()).isSymLink()
                && QFileInfo(layout.currentLink()).canonicalFilePath() == versionFolder)
                return layout;
            return std::nullopt;
        }
        dir = parent;
    }
    return std::nullopt;
}

InstallLayout::InstallLayout(QString prefix, QString executable)
    : m_prefix(std::move(prefix)), m_executable(std::move(executable))
{
}

QString InstallLayout::versionsDir() const { return m_prefix + QStringLiteral("/versions"); }
QString InstallLayout::versionDir(const QString& version) const { return versionsDir() + u'/' + version; }
QString InstallLayout::currentLink() const { return m_prefix + QStringLiteral("/current"); }
QString InstallLayout::currentExecutable() const { return currentLink() + u'/' + m_executable; }

std::optional<QString> InstallLayout::currentVersion() const
{
    const QFileInfo link(currentLink());
    if (!link.isSymLink())
        return std::nullopt;
    const QFileInfo target(link.canonicalFilePath());
    if (!target.isDir() || QFileInfo(target.path()).canonicalFilePath() != QFileInfo(versionsDir()).canonicalFilePath())
        return std::nullopt;
    return target.fileName();
}

Result<QString, UpdateError> InstallLayout::unpack(const QString& archive, const QString& version) const
{
    if (version.isEmpty() || version.contains(u'/') || version.startsWith(u'.') || currentVersion() == version)
        return fail(unpackError());
    const QString finalDir = versionDir(version);
    const QString partial = finalDir + kPartial;
    if (!removeTree(partial) || !QDir().mkpath(partial))
        return fail(unpackError());
    Status<UpdateError> extracted = extract(archive, partial);
    if (extracted && !QFileInfo(partial + u'/' + m_executable).isExecutable())
        extracted = fail(unpackError());
    if (extracted && !removeTree(finalDir))
        extracted = fail(unpackError());
    if (extracted && !QDir().rename(partial, finalDir))
        extracted = fail(unpackError());
    if (!extracted) {
        removeTree(partial);
        return fail(extracted.error());
    }
    return finalDir;
}

Status<UpdateError> InstallLayout::activate(const QString& version) const
{
    const QString target = versionDir(version);
    const QString staged = currentLink() + kPartial;
    auto abandon = [&]() -> Status<UpdateError> {
        QFile::remove(staged);
        removeTree(target);
        return fail(installError());
    };
    if (currentVersion() == version || !QFileInfo(target + u'/' + m_executable).isExecutable())
        return fail(installError());
    if (QFileInfo(staged).exists() || QFileInfo(staged).isSymLink()) {
        if (QFileInfo(staged).isDir() && !QFileInfo(staged).isSymLink())
            return abandon();
        QFile::remove(staged);
    }
    // Relative, so the prefix can move as a whole.
    if (!platform::posix::makeSymbolicLink(QStringLiteral("versions/") + version, staged))
        return abandon();
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(currentLink()).constData()) != 0)
        return abandon();
    return {};
}

void InstallLayout::removeOldVersions() const
{
    const std::optional<QString> current = currentVersion();
    if (!current)
        return;
    const QDir versions(versionsDir());
    for (const QString& name : versions.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (name != *current)
            removeTree(versions.filePath(name));
    }
    QFile::remove(currentLink() + kPartial);
}

} // namespace brisko
