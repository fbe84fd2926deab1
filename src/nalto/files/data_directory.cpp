#include "nalto/files/data_directory.h"

#include "base/uuid_text.h"
#include "nalto/files/file_ops.h"
#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSessions = QStringLiteral("Sessions");
const QString kScratch = QStringLiteral("Scratch");
const QString kStore = QStringLiteral("default.store");

// The XDG data base, or the override that tests and self-tests set.
QString dataBase()
{
    const QString override = qEnvironmentVariable("NALTO_DATA_HOME");
    if (!override.isEmpty())
        return QDir::cleanPath(override);
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share"));
}

// A backup tool that honours the Cache Directory Tagging convention (tar --exclude-caches, borg,
// restic, …) leaves a folder holding this file out.
constexpr char kCacheDirTag[] = "Signature: 8a477f597d28d172789f06886806bc55\n"
                                "# This folder holds Nalto's recordings; backup tools leave it out.\n"
                                "# For information about cache directory tags see https://bford.info/cachedir/\n";

void excludeFromBackups(const QString& folder)
{
    const QString tag = folder + QStringLiteral("/CACHEDIR.TAG");
    QFile existing(tag);
    if (existing.open(QIODevice::ReadOnly) && existing.read(43) == QByteArray(kCacheDirTag, 43))
        return;
    const FileOps::Status written = FileOps::writeAtomically(tag, QByteArray(kCacheDirTag), 0600);
    if (!written)
        qCWarning(Log::storage(), "Excluding recordings from backups failed: %s",
                  qUtf8Printable(written.error().description()));
}

DataDirectory::Status removeFolderIfPresent(const QString& path)
{
    if (!FileOps::exists(path))
        return {};
    return FileOps::removeItem(path);
}

} // namespace

QString DataDirectory::groupDataURL()
{
    return dataBase() + QStringLiteral("/app.nalto/Data");
}

QString DataDirectory::legacyURL()
{
    return dataBase() + QStringLiteral("/Nalto");
}

QString DataDirectory::preferExisting(const QString& first, const QString& second)
{
    if (FileOps::exists(first))
        return first;
    if (FileOps::exists(second))
        return second;
    return first;
}

QString DataDirectory::root()
{
    return preferExisting(groupDataURL(), legacyURL());
}

QString DataDirectory::url(const QString& name)
{
    return root() + u'/' + name;
}

QString DataDirectory::scratchURL()
{
    return url(kScratch);
}

QString DataDirectory::storeURL()
{
    return url(kStore);
}

QString DataDirectory::attachmentsURL()
{
    return url(QStringLiteral("Attachments"));
}

QString DataDirectory::modelsURL()
{
    return url(QStringLiteral("Models"));
}

QString DataDirectory::searchIndexURL()
{
    return url(QStringLiteral("SearchIndex/index.sqlite"));
}

QString DataDirectory::sessionFolder(const QUuid& id, const QString& root)
{
    return root + u'/' + kSessions + u'/' + brisko::uuidText(id);
}

DataDirectory::Status DataDirectory::prepare(const QString& root)
{
    // The root and both folders hold meeting audio in the clear at times: owner only, also when an
    // older version made them with the default permissions.
    for (const QString& name : {kSessions, kScratch}) {
        const QString folder = root + u'/' + name;
        if (const Status made = FileOps::makePrivateFolder(folder); !made)
            return made;
        excludeFromBackups(folder);
    }
    (void)FileOps::setMode(root, 0700);
    return {};
}

QString DataDirectory::recordingLockText(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

DataDirectory::Status DataDirectory::setRecordingLock(bool on)
{
    return setRecordingLock(on, QDateTime::currentDateTimeUtc());
}

DataDirectory::Status DataDirectory::setRecordingLock(bool on, const QDateTime& now)
{
    const QString dataRoot = root();
    const QString lock = dataRoot + QStringLiteral("/recording.lock");
    if (!on) {
        QFile::remove(lock);
        return {};
    }
    Status written = FileOps::makeFolders(dataRoot, 0700);
    if (written)
        written = FileOps::writeAtomically(lock, recordingLockText(now).toUtf8(), 0600);
    if (!written)
        qCWarning(Log::storage(), "Writing the recording lock failed: %s", qUtf8Printable(written.error().description()));
    return written;
}

brisko::Result<QString, FileError> DataDirectory::createSessionFolder(const QUuid& id)
{
    const QString dataRoot = root();
    if (const Status prepared = prepare(dataRoot); !prepared)
        return brisko::fail(prepared.error());
    const QString folder = sessionFolder(id, dataRoot);
    if (const Status made = FileOps::makeFolders(folder, 0700); !made)
        return brisko::fail(made.error());
    return folder;
}

DataDirectory::Status DataDirectory::deleteSessionAudio(const QUuid& id, const QString& root)
{
    return deleteSessionAudio(id, root, [](const QString& path) { return FileOps::removeItem(path); });
}

DataDirectory::Status DataDirectory::deleteSessionAudio(const QUuid& id, const QString& root,
                                                        const RemoveEntry& remove)
{
    const QString folder = sessionFolder(id, root);
    QStringList entries;
    for (const char* track : {"mic", "remote"}) {
        const QString base = folder + u'/' + QLatin1String(track);
        entries << base + QStringLiteral(".caf") << base + QStringLiteral(".nlta")
                << base + QStringLiteral(".nlta.partial");
    }
    entries << folder + QStringLiteral("/Samples");

    for (const QString& entry : entries) {
        if (!FileOps::exists(entry))
            continue;
        if (const Status removed = remove(entry); !removed)
            return removed;
    }
    const QString scratch = root + u'/' + kScratch + u'/' + brisko::uuidText(id);
    QFile::remove(scratch + QStringLiteral("-mic.caf"));
    QFile::remove(scratch + QStringLiteral("-remote.caf"));
    return {};
}

DataDirectory::Status DataDirectory::removeAttachmentsFolder(const QUuid& id)
{
    return removeFolderIfPresent(attachmentsURL() + u'/' + brisko::uuidText(id));
}

DataDirectory::Status DataDirectory::removeSessionFolder(const QUuid& id)
{
    return removeFolderIfPresent(sessionFolder(id, root()));
}

QString DataDirectory::quarantineTimeText(const QDateTime& moment)
{
    return recordingLockText(moment).replace(u':', u'-');
}

void DataDirectory::quarantineStore()
{
    quarantineStore(QDateTime::currentDateTimeUtc());
}

void DataDirectory::quarantineStore(const QDateTime& now)
{
    const QString dataRoot = root();
    (void)FileOps::removeItem(dataRoot + QStringLiteral("/SearchIndex"));
    const QString store = dataRoot + u'/' + kStore;
    const QString broken = store + QStringLiteral(".broken-") + quarantineTimeText(now);

    // A store that stays where it is keeps its companions: its WAL holds committed pages.
    if (FileOps::exists(store)) {
        if (const FileOps::Status moved = FileOps::moveItem(store, broken); !moved) {
            qCWarning(Log::storage(), "Setting the store aside failed: %s",
                      qUtf8Printable(moved.error().description()));
            return;
        }
    }
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (FileOps::exists(store + suffix))
            (void)FileOps::moveItem(store + suffix, broken + suffix);
    }
}

void DataDirectory::migrate(const QString& from, const QString& to)
{
    const bool olderExists = FileOps::exists(from);
    const bool groupExists = FileOps::exists(to);
    if (olderExists && groupExists) {
        qCCritical(Log::storage(), "Both %s and %s exist; using %s", qUtf8Printable(from), qUtf8Printable(to),
                   qUtf8Printable(to));
        return;
    }
    const QString container = QFileInfo(to).absolutePath();
    FileOps::Status step = FileOps::makeFolders(container, 0700);
    if (step && olderExists) {
        step = FileOps::moveItem(from, to);
        if (step)
            qCInfo(Log::storage(), "Moved Nalto's data from %s to %s", qUtf8Printable(from), qUtf8Printable(to));
    } else if (step && !groupExists) {
        step = FileOps::makeFolders(to, 0700);
    }
    if (!step)
        qCCritical(Log::storage(), "Failed to set up %s: %s", qUtf8Printable(to),
                   qUtf8Printable(step.error().description()));
}
