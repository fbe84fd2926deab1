#include "nalto/ui/state/time_zone_watch.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace nalto::ui {

TimeZoneWatch::TimeZoneWatch(const QString& zoneFile, QObject* parent) : QObject(parent), m_zoneFile(zoneFile)
{
    m_identity = identity();
    const QString folder = QFileInfo(zoneFile).absolutePath();
    m_watcher.addPath(folder);
    // Also the file itself: a zone written over in place keeps its name and inode.
    m_watcher.addPath(zoneFile);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &TimeZoneWatch::check);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &TimeZoneWatch::check);
}

QString TimeZoneWatch::identity() const
{
    const QFileInfo link(m_zoneFile);
    struct stat target {};
    const QByteArray path = QFile::encodeName(m_zoneFile);
    const bool exists = ::stat(path.constData(), &target) == 0;
    return link.symLinkTarget() + u'|'
           + (exists ? QStringLiteral("%1:%2:%3:%4")
                           .arg(target.st_dev)
                           .arg(target.st_ino)
                           .arg(qint64(target.st_mtim.tv_sec) * 1000000000 + target.st_mtim.tv_nsec)
                           .arg(qint64(target.st_size))
                     : QString());
}

void TimeZoneWatch::check()
{
    // A replaced file leaves the watch: watch the new one.
    if (!m_watcher.files().contains(m_zoneFile) && QFileInfo::exists(m_zoneFile))
        m_watcher.addPath(m_zoneFile);
    const QString now = identity();
    if (now == m_identity)
        return;
    m_identity = now;
    emit changed();
}

} // namespace nalto::ui
