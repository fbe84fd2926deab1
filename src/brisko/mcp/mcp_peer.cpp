#include "brisko/mcp/mcp_peer.h"

#include "platform/posix/file_io.h"
#include "platform/posix/local_socket.h"
#include "platform/posix/user_account.h"
#include "platform/process/process_info.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QSet>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <mutex>


namespace brisko {

namespace {

using platform::process::executablePath;
using platform::process::parentOf;
using platform::process::procPath;
using platform::process::sandboxAppId;
using platform::process::startTime;

constexpr int maxAncestors = 32;

using Fd = platform::posix::FileHandle;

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
    platform::posix::EntryStatus info;

    explicit OpenedExecutable(const QString& path) : fd(platform::posix::openForReading(path))
    {
        if (!fd.isOpen())
            return;
        if (const auto status = platform::posix::statusOf(fd.get()))
            info = *status;
        else
            fd.close();
    }
    bool valid() const { return fd.isOpen() && info.kind == platform::posix::EntryKind::regular; }
    bool sameFile(const OpenedExecutable& other) const
    {
        return info.device == other.info.device && info.inode == other.info.inode;
    }
    std::optional<QByteArray> hash() const { return sha256OfFile(fd.get()); }
};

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
    // Approvals already stored name the app id "bundleIdentifier"; the key stays.
    if (appId)
        object.insert(QLatin1String("bundleIdentifier"), *appId);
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
        client.appId = id.toString();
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
            return Client{sandboxAppId(*current), QFileInfo(*path).fileName(), *path};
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
        ownedPidfd = Fd(platform::posix::openPidfd(pid));
        pidfd = ownedPidfd.get();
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
    return same && platform::posix::pidfdAlive(pidfd) && startTime(pid) == startedBefore;
}

std::optional<MCPPeer> MCPPeer::identify(int connection, MCPPeerPolicy policy, const MCPPeerOptions& options)
{
    const auto credentials = platform::posix::peerCredentials(connection);
    if (!credentials || credentials->uid != platform::posix::currentUserId() || credentials->pid <= 0)
        return std::nullopt;
    if (policy == MCPPeerPolicy::sameSigner) {
        // The kernel's own handle on the connecting process, where it offers one, cannot be
        // confused with a later process that reuses the pid.
        const Fd pidfd(platform::posix::peerPidfd(connection));
        if (!signerMatches(credentials->pid, pidfd.get(), options))
            return std::nullopt;
    }
    return MCPPeer{credentials->pid, Client::launcher(credentials->pid)};
}

} // namespace brisko
