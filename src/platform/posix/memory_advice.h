#pragma once
// Advice to the kernel on memory about to be used.

#include <cstddef>

namespace platform::posix {

// Asks for transparent huge pages over the whole 2 MiB pages inside [data, data + size): one fault per
// 2 MiB instead of one per 4 KiB on the first write. Advice only: where it is refused, nothing changes.
void adviseHugePages(void* data, std::size_t size);

} // namespace platform::posix
