#include "platform/process/process_info.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <charconv>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform::process {

namespace {

// The fields of /proc/<pid>/stat after the command name, which may itself hold ")" and spaces;
// the state (field 3 of the whole line) is the first.
std::optional<QList<QByteArray>> statFields(pid_t pid)
{
    QFile file(procPath(pid, "stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    return text.sliced(close + 1).simplified().split(' ');
}

} // namespace

QString procPath(pid_t pid, const char* leaf)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(leaf));
}

std::optional<pid_t> parentOf(pid_t pid)
{
    const auto fields = statFields(pid);
    if (!fields || fields->size() < 2)
        return std::nullopt;
    bool ok = false;
    const int ppid = fields->at(1).toInt(&ok);
    return ok ? std::optional<pid_t>(ppid) : std::nullopt;
}

std::optional<QByteArray> startTime(pid_t pid)
{
    const auto fields = statFields(pid); // field 22 of the whole line is index 19 here
    if (!fields || fields->size() < 20)
        return std::nullopt;
    return fields->at(19);
}

std::optional<QString> executablePath(pid_t pid)
{
    const QByteArray link = QFile::encodeName(procPath(pid, "exe"));
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return std::nullopt;
    return QString::fromUtf8(buffer, n);
}

QString commandName(pid_t pid)
{
    QFile file(procPath(pid, "comm"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

std::optional<QString> sandboxAppId(pid_t pid)
{
    QFile flatpak(procPath(pid, "root/.flatpak-info"));
    if (flatpak.open(QIODevice::ReadOnly)) {
        bool inApplication = false;
        while (!flatpak.atEnd()) {
            const QByteArray line = flatpak.readLine().trimmed();
            if (line.startsWith('['))
                inApplication = line == "[Application]";
            else if (inApplication && line.startsWith("name="))
                return QString::fromUtf8(line.sliced(5));
        }
    }
    const auto text = controlGroups(pid);
    if (!text)
        return std::nullopt;
    // Flatpak and Snap confinement put an app's processes in units named after it, which is all
    // there is to read when the sandbox's own root is out of reach.
    if (auto flatpakId = flatpakScopeAppId(*text))
        return flatpakId;
    static const QRegularExpression snapUnit(QStringLiteral("/snap\\.([A-Za-z0-9_-]+)\\."));
    if (const auto m = snapUnit.match(*text); m.hasMatch())
        return m.captured(1);
    return std::nullopt;
}

std::optional<QString> controlGroups(pid_t pid)
{
    QFile cgroup(procPath(pid, "cgroup"));
    if (!cgroup.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(cgroup.readAll());
}

std::optional<QString> flatpakScopeAppId(const QString& controlGroups)
{
    static const QRegularExpression scope(QStringLiteral("app-flatpak-([A-Za-z0-9_.-]+?)-[0-9]+\\.scope"));
    if (const auto m = scope.match(controlGroups); m.hasMatch())
        return m.captured(1);
    return std::nullopt;
}

KernelFile::KernelFile(std::string path)
    : m_path(std::move(path))
{
}

KernelFile::~KernelFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<std::string_view> KernelFile::read(std::span<char> buffer)
{
    int fd = -1;
    {
        std::lock_guard lock(m_mutex);
        const pid_t self = ::getpid();
        if (m_fd >= 0 && m_openedBy != self) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0) {
            m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
            m_openedBy = self;
        }
        fd = m_fd;
    }
    if (fd < 0)
        return std::nullopt;
    const ssize_t size = ::pread(fd, buffer.data(), buffer.size(), 0);
    if (size < 0)
        return std::nullopt;
    return std::string_view(buffer.data(), std::size_t(size));
}

namespace {

// The number after `key` in `text` ("read_bytes: 4096"); none when there is no such key.
std::optional<std::uint64_t> numberAfter(std::string_view text, std::string_view key)
{
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t first = at + key.size();
    while (first < text.size() && text[first] == ' ')
        ++first;
    std::uint64_t value = 0;
    if (std::from_chars(text.data() + first, text.data() + text.size(), value).ec != std::errc())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint64_t> ownResidentBytes()
{
    // Samplers call this every half second: no allocation, and the file stays open.
    static KernelFile statm("/proc/self/statm");
    char buffer[256];
    const auto text = statm.read(buffer);
    if (!text)
        return std::nullopt;
    // "size resident shared text lib data dt", in pages.
    const std::size_t space = text->find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    std::uint64_t pages = 0;
    if (std::from_chars(text->data() + space + 1, text->data() + text->size(), pages).ec != std::errc())
        return std::nullopt;
    static const std::uint64_t pageSize = std::uint64_t(::sysconf(_SC_PAGESIZE));
    return pages * pageSize;
}

std::optional<OwnUsage> ownUsage()
{
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    OwnUsage result;
    result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const auto resident = ownResidentBytes();
    if (!resident)
        return std::nullopt;
    result.residentBytes = *resident;
    static KernelFile ioFile("/proc/self/io");
    char buffer[512];
    if (const auto io = ioFile.read(buffer)) {
        // Its lines: rchar, wchar, syscr, syscw, read_bytes, write_bytes, cancelled_write_bytes.
        result.bytesRead = numberAfter(*io, "\nread_bytes:").value_or(0);
        result.bytesWritten = numberAfter(*io, "\nwrite_bytes:").value_or(0);
    }
    return result;
}

} // namespace platform::process
