#include "platform/posix/thread_priority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::posix {

namespace {

// From the kernel's ioprio interface; glibc has no wrapper.
constexpr int ioprioWhoProcess = 1;
constexpr int ioprioClassShift = 13;
constexpr int ioprioClassBestEffort = 2;
constexpr int backgroundNice = 10;
constexpr int backgroundIoLevel = 7;

int threadId()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

} // namespace

bool lowerCallingThreadPriority()
{
    const int tid = threadId();
    // PRIO_PROCESS with a thread id applies to that thread alone on Linux. A thread already lower
    // (a process started under nice) stays where it is.
    const ThreadPriority current = callingThreadPriority();
    const bool niced = current.nice >= backgroundNice
                       || ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), backgroundNice) == 0;
    const int value = (ioprioClassBestEffort << ioprioClassShift) | backgroundIoLevel;
    const bool ioLowered = ::syscall(SYS_ioprio_set, ioprioWhoProcess, tid, value) == 0;
    return niced && ioLowered;
}

bool setCallingThreadNice(int nice)
{
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId()), nice) == 0;
}

ThreadPriority callingThreadPriority()
{
    const int tid = threadId();
    ThreadPriority priority;
    errno = 0;
    priority.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    const long io = ::syscall(SYS_ioprio_get, ioprioWhoProcess, tid);
    if (io >= 0) {
        priority.ioClass = static_cast<int>(io >> ioprioClassShift);
        priority.ioLevel = static_cast<int>(io & ((1 << ioprioClassShift) - 1));
    }
    return priority;
}

} // namespace platform::posix
