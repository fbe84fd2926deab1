#include "platform/power/sysfs_line.h"

#include <QFile>

namespace platform::power {

QString readSysfsLine(const QDir& folder, const QString& name)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

} // namespace platform::power
