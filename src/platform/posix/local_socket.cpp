#include "platform/posix/local_socket.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace platform::posix {

std::optional<LocalAddress> LocalAddress::make(const QString& path, qsizetype maxPathBytes)
{
    const QByteArray bytes = path.toUtf8();
    LocalAddress result;
    if (bytes.size() > maxPathBytes || bytes.size() >= qsizetype(sizeof result.address.sun_path))
        return std::nullopt;
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(bytes.size()) + 1);
    return result;
}

Connected connectTo(const LocalAddress& address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {-1, SocketFailure{QStringLiteral("socket"), errno}};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        const int error = errno;
        ::close(fd);
        return {-1, SocketFailure{QStringLiteral("connect"), error}};
    }
    return {fd, std::nullopt};
}

bool hasListener(const LocalAddress& address)
{
    const Connected connected = connectTo(address);
    if (connected.fd >= 0)
        ::close(connected.fd);
    return connected.fd >= 0;
}

bool setTimeouts(int fd, int seconds)
{
    timeval timeout{seconds, 0};
    const bool receive = ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
    const bool send = ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
    return receive && send;
}

std::optional<PeerCredentials> peerCredentials(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.uid, credentials.pid};
}

int peerPidfd(int fd)
{
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0)
        return -1;
    return pidfd;
}

int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdAlive(int pidfd)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

std::optional<LocalListener> LocalListener::listen(const QString& path, const LocalAddress& address, int backlog,
                                                   SocketFailure& failure)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failure = {QStringLiteral("socket"), errno};
        return std::nullopt;
    }
    const QByteArray nativePath = QFile::encodeName(path);
    ::unlink(nativePath.constData());
    const auto fail = [&](const char* call, int error, bool bound) {
        ::close(fd);
        if (bound)
            ::unlink(nativePath.constData());
        failure = {QString::fromLatin1(call), error};
        return std::nullopt;
    };
    const mode_t previousMask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length);
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0)
        return fail("bind", bindError, false);
    if (::chmod(nativePath.constData(), 0600) != 0)
        return fail("chmod", errno, true);
    if (::listen(fd, backlog) != 0)
        return fail("listen", errno, true);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0)
        return fail("eventfd", errno, true);
    return LocalListener(fd, wake);
}

LocalListener::LocalListener(LocalListener&& other) noexcept
    : m_socket(std::exchange(other.m_socket, -1)),
      m_wake(std::exchange(other.m_wake, -1))
{
}

LocalListener::~LocalListener()
{
    if (m_socket < 0)
        return;
    ::close(m_socket);
    ::close(m_wake);
}

void LocalListener::acceptUntilWoken(const std::function<void(int connection)>& accepted) const
{
    pollfd watched[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[1].revents != 0)
            return;
        for (;;) {
            const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                break;
            accepted(connection);
        }
    }
}

void LocalListener::wake() const
{
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
}

} // namespace platform::posix
