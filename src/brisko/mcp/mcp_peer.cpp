#include "brisko/mcp/mcp_peer.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QSet>

#include <openssl/evp.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace brisko {

namespace {

constexpr int maxAncestors = 32;

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString procPath(pid_t pid, const char* leaf)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(leaf));
}

// The fields of /proc/<pid>/stat after the command name, which may itself hold ")" and spaces.
std::optional<QList<QByteArray>> statFields(pid_t pid)
{
    QFile file(procPath(pid, "stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Field 3 (state) is the first after the name.
    return text.sliced(close + 1).simplified().split(' ');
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

std::optional<QByteArray> sha256OfFile(int fd)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    // pread: the own executable's descriptor is shared by concurrent checks, so no file offset.
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        offset += n;
        if (EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(n)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
}

// An executable as opened now: its file identity, and its contents' hash when asked for.
struct OpenedExecutable {
    Fd fd;
    struct stat info{};

    explicit OpenedExecutable(const QString& path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (fd.fd >= 0 && ::fstat(fd.fd, &info) != 0) {
            ::close(fd.fd);
            fd.fd = -1;
        }
    }
    bool valid() const { return fd.fd >= 0 && S_ISREG(info.st_mode); }
    bool sameFile(const OpenedExecutable& other) const
    {
        return info.st_dev == other.info.st_dev && info.st_ino == other.info.st_ino;
    }
    std::optional<QByteArray> hash() const { return sha256OfFile(fd.fd); }
};

bool processAlive(int pidfd)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

bool isShellOrTerminal(const QString& executable)
{
    static const QSet<QString> names{
        // shells
        "sh", "bash", "dash", "zsh", "fish", "ksh", "mksh", "pdksh", "tcsh", "csh", "ash", "busybox", "nu",
        "elvish", "xonsh", "pwsh",
        // terminals and multiplexers
        "login", "script", "tmux", "screen", "zellij", "xterm", "uxterm", "rxvt", "urxvt", "st",
        "gnome-terminal-server", "gnome-terminal", "kgx", "ptyxis", "ptyxis-agent", "konsole", "yakuake", "kitty",
        "alacritty", "foot", "footclient", "wezterm", "wezterm-gui", "tilix", "terminator", "xfce4-terminal",
        "lxterminal", "mate-terminal", "qterminal", "terminology", "sakura", "guake", "ghostty", "contour",
        "cool-retro-term", "blackbox", "warp-terminal"};
    return names.contains(QFileInfo(executable).fileName());
}

// The Flatpak application id or the Snap name of a sandboxed process.
std::optional<QString> sandboxId(pid_t pid)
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
    QFile cgroup(procPath(pid, "cgroup"));
    if (cgroup.open(QIODevice::ReadOnly)) {
        // Snap confinement puts an app's processes in "snap.<name>.<app>…" units.
        const QByteArray text = cgroup.readAll();
        const qsizetype at = text.indexOf("/snap.");
        if (at >= 0) {
            const qsizetype start = at + 6;
            const qsizetype end = text.indexOf('.', start);
            if (end > start)
                return QString::fromUtf8(text.sliced(start, end - start));
        }
    }
    return std::nullopt;
}

std::shared_ptr<const OpenedExecutable> ownExecutable(const QString& path)
{
    // This app's own file is opened once; the open descriptor keeps it readable even after an
    // in-place update replaces the file on disk.
    static const QString defaultPath = QStringLiteral("/proc/self/exe");
    if (path == defaultPath) {
        static const std::shared_ptr<const OpenedExecutable> own = std::make_shared<OpenedExecutable>(defaultPath);
        return own;
    }
    return std::make_shared<OpenedExecutable>(path);
}

} // namespace

QJsonObject MCPPeer::Client::jsonObject() const
{
    QJsonObject object{{"name", name}, {"path", path}};
    if (bundleIdentifier)
        object.insert(QLatin1String("bundleIdentifier"), *bundleIdentifier);
    return object;
}

std::optional<MCPPeer::Client> MCPPeer::Client::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue path = object.value(QLatin1String("path"));
    if (!name.isString() || !path.isString())
        return std::nullopt;
    Client client{std::nullopt, name.toString(), path.toString()};
    const QJsonValue id = object.value(QLatin1String("bundleIdentifier"));
    if (id.isString())
        client.bundleIdentifier = id.toString();
    return client;
}

std::optional<MCPPeer::Client> MCPPeer::Client::launcher(pid_t pid)
{
    std::optional<pid_t> current = parentOf(pid);
    if (!current || *current < 2)
        return std::nullopt;
    std::optional<QString> fallback;
    for (int examined = 1;; ++examined) {
        const std::optional<QString> path = executablePath(*current);
        if (!path)
            break;
        if (!fallback)
            fallback = path;
        if (!isShellOrTerminal(*path))
            return Client{sandboxId(*current), QFileInfo(*path).fileName(), *path};
        current = parentOf(*current);
        if (!current || *current < 2 || examined >= maxAncestors)
            break;
    }
    if (!fallback)
        return std::nullopt;
    return Client{std::nullopt, QFileInfo(*fallback).fileName(), *fallback};
}

bool MCPPeer::signerMatches(pid_t pid, int pidfd, const MCPPeerOptions& options)
{
    Fd ownedPidfd;
    if (pidfd < 0) {
        ownedPidfd.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pidfd = ownedPidfd.fd;
    }
    const std::shared_ptr<const OpenedExecutable> own = ownExecutable(options.ownExecutable);
    if (!own->valid())
        return options.admitWithoutOwnIdentity;
    if (pidfd < 0)
        return false;

    const std::optional<QByteArray> startedBefore = startTime(pid);
    const OpenedExecutable peer(procPath(pid, "exe"));
    if (!startedBefore || !peer.valid())
        return false;
    bool same = peer.sameFile(*own);
    if (!same) {
        const std::optional<QByteArray> peerHash = peer.hash();
        const std::optional<QByteArray> ownHash = own->hash();
        same = peerHash && ownHash && *peerHash == *ownHash;
    }
    // The pid still names the process we pinned, and it has not been replaced while we read /proc.
    return same && processAlive(pidfd) && startTime(pid) == startedBefore;
}

std::optional<MCPPeer> MCPPeer::identify(int connection, MCPPeerPolicy policy, const MCPPeerOptions& options)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return std::nullopt;
    if (credentials.uid != ::getuid() || credentials.pid <= 0)
        return std::nullopt;
    if (policy == MCPPeerPolicy::sameSigner) {
        // The kernel's own handle on the connecting process, where it offers one, cannot be
        // confused with a later process that reuses the pid.
        Fd pidfd;
        socklen_t pidfdLength = sizeof pidfd.fd;
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERPIDFD, &pidfd.fd, &pidfdLength) != 0)
            pidfd.fd = -1;
        if (!signerMatches(credentials.pid, pidfd.fd, options))
            return std::nullopt;
    }
    return MCPPeer{credentials.pid, Client::launcher(credentials.pid)};
}

} // namespace brisko
