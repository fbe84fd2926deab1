#include "platform/host/computer.h"

#include <QFile>

#include <algorithm>

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform::host {

KernelName runningKernel()
{
    utsname name{};
    if (::uname(&name) != 0)
        return {};
    return {QString::fromUtf8(name.release), QString::fromUtf8(name.machine)};
}

int onlineProcessors()
{
    return int(std::max<long>(1, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

std::uint64_t physicalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}

std::optional<double> freeBytes(const QString& folder)
{
    struct statvfs stats {};
    if (::statvfs(QFile::encodeName(folder).constData(), &stats) != 0)
        return std::nullopt;
    return double(stats.f_bavail) * double(stats.f_frsize);
}

} // namespace platform::host
