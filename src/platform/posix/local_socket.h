#pragma once
// Unix-domain stream sockets: addresses, connecting, an owner-only listening socket with its accept
// loop, per-call time-outs, and who is at the other end of a connection.

#include <QString>

#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

namespace platform::posix {

struct LocalAddress {
    sockaddr_un address{};
    socklen_t length = 0;

    // None when the path's UTF-8 form is longer than `maxPathBytes` (at most what sun_path holds).
    static std::optional<LocalAddress> make(const QString& path, qsizetype maxPathBytes);
};

// A failed system call: its name and errno.
struct SocketFailure {
    QString call;
    int error = 0;
};

// A connected socket, or the failure; the caller owns and closes the descriptor.
struct Connected {
    int fd = -1;
    std::optional<SocketFailure> failure;
};
Connected connectTo(const LocalAddress& address);

// Whether something accepts connections at the address right now.
bool hasListener(const LocalAddress& address);

// Per-call send and receive time-outs in whole seconds on a connected socket.
bool setTimeouts(int fd, int seconds);

// The user and process at the other end of a connection, as the kernel saw them at connect time.
struct PeerCredentials {
    uid_t uid = 0;
    pid_t pid = 0;
};
std::optional<PeerCredentials> peerCredentials(int fd);

// The kernel's own handle on the connecting process where it offers one (-1 otherwise): unlike the
// pid, it cannot come to name a later process. The caller closes it.
int peerPidfd(int fd);
// A handle on the process with this pid now, -1 when it cannot be had. The caller closes it.
int openPidfd(pid_t pid);
// Whether the process behind the handle is still running.
bool pidfdAlive(int pidfd);

// A listening socket at a path, born owner-only (0600, never open to others even for a moment), and
// a thread-safe way to wake its accept loop. Closing it leaves the path; its owner removes it.
class LocalListener {
public:
    // Replaces whatever file is at the path. Failures name the call: "socket", "bind", "chmod",
    // "listen" or "eventfd".
    static std::optional<LocalListener> listen(const QString& path, const LocalAddress& address, int backlog,
                                               SocketFailure& failure);
    LocalListener(LocalListener&& other) noexcept;
    LocalListener& operator=(LocalListener&&) = delete;
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;
    ~LocalListener();

    // Hands each accepted connection to `accepted` (which owns it) until `wake` is called or the
    // wait fails; blocks the calling thread.
    void acceptUntilWoken(const std::function<void(int connection)>& accepted) const;
    // Ends a running or later acceptUntilWoken; safe from any thread.
    void wake() const;

private:
    LocalListener(int socket, int wake) : m_socket(socket), m_wake(wake) {}
    int m_socket = -1;
    int m_wake = -1;
};

} // namespace platform::posix
