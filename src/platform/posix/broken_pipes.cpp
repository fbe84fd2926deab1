#include "platform/posix/broken_pipes.h"

#include <csignal>

namespace platform::posix {

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace platform::posix
