#include "platform/posix/system_random.h"

#include <cerrno>

#include <sys/random.h>

namespace platform::posix {

bool systemRandom(std::span<std::byte> buffer)
{
    ssize_t got = -1;
    do {
        got = ::getrandom(buffer.data(), buffer.size(), 0);
    } while (got < 0 && errno == EINTR);
    return got >= 0 && static_cast<size_t>(got) == buffer.size();
}

} // namespace platform::posix
