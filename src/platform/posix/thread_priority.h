#pragma once
// Background work that should give way to everything the user waits for: the calling thread lowers
// its own scheduling priority (nice 10) and its disk priority (best effort, level 7). Linux applies
// both per thread; an unprivileged thread cannot raise them again, so only threads kept for such work
// call this. Qt's thread priorities do nothing under the normal scheduler.

namespace platform::posix {

// True when both hold afterwards (a thread already at a lower priority keeps it); a refusal leaves the
// thread as it was and is not an error for callers.
bool lowerCallingThreadPriority();

// Sets the calling thread's nice value alone (threads it starts inherit it); false when refused.
bool setCallingThreadNice(int nice);

// The calling thread's nice value and its I/O priority class and level, as the kernel reports them
// (for tests and diagnostics).
struct ThreadPriority {
    int nice = 0;
    int ioClass = 0;
    int ioLevel = 0;
};
ThreadPriority callingThreadPriority();

} // namespace platform::posix
