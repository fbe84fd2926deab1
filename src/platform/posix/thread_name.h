#pragma once
// The name a thread shows in the system's tools (top -H, a debugger, a crash record).

namespace platform::posix {

// Names the calling thread; the system keeps at most 15 bytes of it.
void nameCallingThread(const char* name);

} // namespace platform::posix
