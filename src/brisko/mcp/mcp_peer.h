#pragma once
// Who is on the other end of a local socket connection. The socket server admits only processes of
// this user and, under sameSigner, only copies of this app's own executable (its --mcp bridge): the
// peer's /proc/<pid>/exe must be the same file as ours (device and inode), or, after an in-place
// update, have the same contents. Every check fails closed: a peer or an own executable that cannot
// be read is refused.
//
// Client: the AI app behind a bridge, found from the bridge's parent processes.

#include "platform/posix/user_account.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace brisko {

enum class MCPPeerPolicy {
    sameSigner, // same user, same executable file as this app
    sameUser,   // any process of the same user
};

// How the own-executable check is made. The defaults are the app's; tests point ownExecutable
// elsewhere.
struct MCPPeerOptions {
    QString ownExecutable = QStringLiteral("/proc/self/exe");
    // A developer switch, off by default: admit same-user peers when this app's own executable
    // cannot be read. Without it, a build with nothing to compare against admits no one.
    bool admitWithoutOwnIdentity = false;
};

struct MCPPeer {
    struct Client {
        std::optional<QString> appId; // the Flatpak or Snap id when the AI app has one
        QString name;                            // shown to the user
        QString path;                            // the AI app's executable

        // What identifies one AI app: its Flatpak/Snap id, else its executable path.
        QString key() const { return appId.value_or(path); }
        QJsonObject jsonObject() const;
        static std::optional<Client> fromJson(const QJsonValue& value);
        bool operator==(const Client&) const = default;

        // The first ancestor of the process (the bridge) that is not a shell or a terminal, within 32
        // processes; else the bridge's parent itself; none when not even that can be read.
        static std::optional<Client> launcher(pid_t pid);
    };

    pid_t pid = 0;
    std::optional<Client> client;

    bool operator==(const MCPPeer&) const = default;

    // The peer of an accepted connection, or none: refuse it.
    static std::optional<MCPPeer> identify(int connection, MCPPeerPolicy policy, const MCPPeerOptions& options = {});

    // Whether the process runs the same executable file as `ownExecutable`. pidfd pins the process
    // while /proc is read (-1 to open one here).
    static bool signerMatches(pid_t pid, int pidfd, const MCPPeerOptions& options = {});
};

} // namespace brisko
