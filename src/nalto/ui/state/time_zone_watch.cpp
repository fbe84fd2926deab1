#include "nalto/ui/state/time_zone_watch.h"

#include "platform/posix/file_io.h"

#include <QFileInfo>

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
    const std::optional<platform::posix::EntryStatus> target = platform::posix::statusAt(m_zoneFile, true);
    return link.symLinkTarget() + u'|'
           + (target ? QStringLiteral("%1:%2:%3:%4")
                           .arg(target->device)
                           .arg(target->inode)
                           .arg(target->modifiedNanoseconds)
                           .arg(target->size)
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
