// A small client of the local MCP socket that runs as a separate executable, so that tests can show
// what the server does with a peer that is not the test process itself.
//   mcp_probe <socket> <line> [--as-nobody]
// Sends the line and a newline, prints what comes back until the server closes, and exits with
// 0 when a reply arrived, 3 when the connect failed, 4 when the server closed without a reply.
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    if (argc > 3 && std::strcmp(argv[3], "--as-nobody") == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            return 5;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 3;
    const std::size_t length = std::strlen(argv[2]);
    if (send(fd, argv[2], length, MSG_NOSIGNAL) < 0 || send(fd, "\n", 1, MSG_NOSIGNAL) < 0)
        return 4;
    char buffer[4096];
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
    }
    return total > 0 ? 0 : 4;
}
