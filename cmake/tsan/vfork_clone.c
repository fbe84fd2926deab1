// Linked into every executable of a ThreadSanitizer build (cmake/Tsan.cmake), nowhere else.
//
// Qt's QProcess starts its children through forkfd with vfork semantics: libc's
// clone(fn, stack, CLONE_VM | CLONE_VFORK | ..., arg). clang 14's runtime intercepts clone and runs
// its after-fork bookkeeping in the child, which here shares the parent's memory: the child takes over
// the parent thread's sanitizer state and the runtime stops on a failed check
// (SlotAttachAndLock <- ForkAfter) before the child can exec. A child that shares our memory is a
// vfork, which the runtime does not need to know about: the parent thread waits in the kernel until
// the child has called exec or exited. So such a clone goes straight to libc; every other clone still
// goes through the runtime's own interceptor. The runtime's interceptors are weak definitions, so this
// strong one takes their place.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>

typedef int (*CloneFunction)(int (*)(void*), void*, int, void*, ...);

// The runtime's own clone interceptor.
extern int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, pid_t* parentTid,
                               void* tls, pid_t* childTid);

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    if (!(flags & CLONE_VM))
        return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
    // Threads may start children at once; each looks the same function up.
    static void* libcClone;
    void* symbol = __atomic_load_n(&libcClone, __ATOMIC_ACQUIRE);
    if (!symbol) {
        symbol = dlsym(RTLD_NEXT, "clone");
        __atomic_store_n(&libcClone, symbol, __ATOMIC_RELEASE);
    }
    CloneFunction real;
    memcpy(&real, &symbol, sizeof real);
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
