#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

bool hasTerminal()
{
    if (::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) || ::isatty(STDERR_FILENO))
        return true;
    const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0)
        return false;
    ::close(terminal);
    return true;
}

} // namespace platform::posix
