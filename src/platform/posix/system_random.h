#pragma once
// Random bytes from the kernel's pool, for secrets.

#include <cstddef>
#include <span>

namespace platform::posix {

// getrandom(2), the whole length at once; false on any error or a short read.
bool systemRandom(std::span<std::byte> buffer);

} // namespace platform::posix
