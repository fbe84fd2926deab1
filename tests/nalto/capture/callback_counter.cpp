#include "callback_counter.h"

#include "platform/audio/process_callback.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cstdlib>
#include <new>

// The allocator underneath: AddressSanitizer's when it is linked in, else the C library's.
extern "C" {
void* __interceptor_malloc(size_t) __attribute__((weak));
void* __interceptor_calloc(size_t, size_t) __attribute__((weak));
void* __interceptor_realloc(void*, size_t) __attribute__((weak));
void __interceptor_free(void*) __attribute__((weak));
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

// Everything below can run before the sanitizers have set themselves up (the loader and the
// sanitizer runtime allocate early), so it is built without their checks, uses atomic builtins
// rather than library calls, and counts nothing until this executable's own start-up has run.
#define NALTO_UNCHECKED __attribute__((no_sanitize("address", "undefined")))

namespace {

bool g_ready = false;
uint64_t g_allocations = 0;
uint64_t g_frees = 0;
uint64_t g_locks = 0;
void* g_firstCaller = nullptr;

__attribute__((constructor)) NALTO_UNCHECKED void startCounting()
{
    __atomic_store_n(&g_ready, true, __ATOMIC_RELEASE);
}

NALTO_UNCHECKED void note(uint64_t* counter, void* caller)
{
    if (!__atomic_load_n(&g_ready, __ATOMIC_ACQUIRE) || !platform::audio::insideProcessCallback())
        return;
    __atomic_fetch_add(counter, 1, __ATOMIC_RELAXED);
    void* none = nullptr;
    __atomic_compare_exchange_n(&g_firstCaller, &none, caller, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}

NALTO_UNCHECKED void* realMalloc(size_t size)
{
    return __interceptor_malloc ? __interceptor_malloc(size) : __libc_malloc(size);
}

NALTO_UNCHECKED void realFree(void* p)
{
    if (__interceptor_free)
        __interceptor_free(p);
    else
        __libc_free(p);
}

NALTO_UNCHECKED void* alignedAlloc(size_t size, std::align_val_t alignment)
{
    const size_t align = size_t(alignment) > sizeof(void*) ? size_t(alignment) : sizeof(void*);
    void* p = nullptr;
    return posix_memalign(&p, align, size ? size : 1) == 0 ? p : nullptr;
}

// The next definition of a lock function after ours (the sanitizer's or the C library's).
template <typename F>
NALTO_UNCHECKED F next(F* cache, const char* name)
{
    F f = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (!f) {
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        __atomic_store_n(cache, f, __ATOMIC_RELEASE);
    }
    return f;
}

} // namespace

namespace callbackcounter {

Counts counts()
{
    return {__atomic_load_n(&g_allocations, __ATOMIC_RELAXED), __atomic_load_n(&g_frees, __ATOMIC_RELAXED),
            __atomic_load_n(&g_locks, __ATOMIC_RELAXED)};
}

QString firstCaller()
{
    void* caller = __atomic_load_n(&g_firstCaller, __ATOMIC_RELAXED);
    if (!caller)
        return QStringLiteral("none");
    Dl_info info{};
    if (dladdr(caller, &info) == 0)
        return QStringLiteral("%1").arg(quintptr(caller), 0, 16);
    const auto base = info.dli_saddr ? info.dli_saddr : info.dli_fbase;
    return QStringLiteral("%1+0x%2 in %3")
        .arg(QString::fromUtf8(info.dli_sname ? info.dli_sname : "?"))
        .arg(quintptr(caller) - quintptr(base), 0, 16)
        .arg(QString::fromUtf8(info.dli_fname ? info.dli_fname : "?"));
}

} // namespace callbackcounter

extern "C" {

NALTO_UNCHECKED void* malloc(size_t size)
{
    note(&g_allocations, __builtin_return_address(0));
    return realMalloc(size);
}

NALTO_UNCHECKED void* calloc(size_t count, size_t size)
{
    note(&g_allocations, __builtin_return_address(0));
    return __interceptor_calloc ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}

NALTO_UNCHECKED void* realloc(void* p, size_t size)
{
    note(&g_allocations, __builtin_return_address(0));
    return __interceptor_realloc ? __interceptor_realloc(p, size) : __libc_realloc(p, size);
}

NALTO_UNCHECKED void free(void* p)
{
    if (p)
        note(&g_frees, __builtin_return_address(0));
    realFree(p);
}

#define NALTO_COUNTED_LOCK(name, params, args)                                                                         \
    NALTO_UNCHECKED int name params                                                                                    \
    {                                                                                                                  \
        using F = int(*) params;                                                                                       \
        static F real = nullptr;                                                                           \
        note(&g_locks, __builtin_return_address(0));                                                                    \
        return next(&real, #name) args;                                                                                 \
    }

NALTO_COUNTED_LOCK(pthread_mutex_lock, (pthread_mutex_t * m), (m))
NALTO_COUNTED_LOCK(pthread_mutex_trylock, (pthread_mutex_t * m), (m))
NALTO_COUNTED_LOCK(pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
NALTO_COUNTED_LOCK(pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
NALTO_COUNTED_LOCK(pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
NALTO_COUNTED_LOCK(pthread_spin_lock, (pthread_spinlock_t * l), (l))
NALTO_COUNTED_LOCK(sem_wait, (sem_t * s), (s))

#undef NALTO_COUNTED_LOCK

} // extern "C"

NALTO_UNCHECKED void* operator new(size_t size)
{
    note(&g_allocations, __builtin_return_address(0));
    if (void* p = realMalloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

NALTO_UNCHECKED void* operator new[](size_t size)
{
    note(&g_allocations, __builtin_return_address(0));
    if (void* p = realMalloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

NALTO_UNCHECKED void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    note(&g_allocations, __builtin_return_address(0));
    return realMalloc(size ? size : 1);
}

NALTO_UNCHECKED void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    note(&g_allocations, __builtin_return_address(0));
    return realMalloc(size ? size : 1);
}

NALTO_UNCHECKED void* operator new(size_t size, std::align_val_t alignment)
{
    note(&g_allocations, __builtin_return_address(0));
    if (void* p = alignedAlloc(size, alignment))
        return p;
    throw std::bad_alloc();
}

NALTO_UNCHECKED void* operator new[](size_t size, std::align_val_t alignment)
{
    note(&g_allocations, __builtin_return_address(0));
    if (void* p = alignedAlloc(size, alignment))
        return p;
    throw std::bad_alloc();
}

NALTO_UNCHECKED void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    note(&g_allocations, __builtin_return_address(0));
    return alignedAlloc(size, alignment);
}

NALTO_UNCHECKED void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    note(&g_allocations, __builtin_return_address(0));
    return alignedAlloc(size, alignment);
}

namespace {
NALTO_UNCHECKED void countedDelete(void* p, void* caller)
{
    if (!p)
        return;
    note(&g_frees, caller);
    realFree(p);
}
} // namespace

NALTO_UNCHECKED void operator delete(void* p) noexcept { countedDelete(p, __builtin_return_address(0)); }
NALTO_UNCHECKED void operator delete[](void* p) noexcept { countedDelete(p, __builtin_return_address(0)); }
NALTO_UNCHECKED void operator delete(void* p, size_t) noexcept { countedDelete(p, __builtin_return_address(0)); }
NALTO_UNCHECKED void operator delete[](void* p, size_t) noexcept { countedDelete(p, __builtin_return_address(0)); }
NALTO_UNCHECKED void operator delete(void* p, const std::nothrow_t&) noexcept { countedDelete(p, __builtin_return_address(0)); }
NALTO_UNCHECKED void operator delete[](void* p, const std::nothrow_t&) noexcept { countedDelete(p, __builtin_return_address(0)); }
NALTO_UNCHECKED void operator delete(void* p, std::align_val_t) noexcept { countedDelete(p, __builtin_return_address(0)); }
NALTO_UNCHECKED void operator delete[](void* p, std::align_val_t) noexcept { countedDelete(p, __builtin_return_address(0)); }
NALTO_UNCHECKED void operator delete(void* p, size_t, std::align_val_t) noexcept { countedDelete(p, __builtin_return_address(0)); }
NALTO_UNCHECKED void operator delete[](void* p, size_t, std::align_val_t) noexcept { countedDelete(p, __builtin_return_address(0)); }
NALTO_UNCHECKED void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    countedDelete(p, __builtin_return_address(0));
}
NALTO_UNCHECKED void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    countedDelete(p, __builtin_return_address(0));
}
