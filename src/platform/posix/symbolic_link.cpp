#include "platform/posix/symbolic_link.h"

#include <QFile>

#include <unistd.h>

namespace platform::posix {

bool makeSymbolicLink(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace platform::posix
