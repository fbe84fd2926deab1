#pragma once
// Counts allocations, frees and lock calls made on a thread while it is inside a stream's process
// callback (platform::audio::ProcessCallbackScope). Linked into one test executable only: it
// replaces the global operator new and delete and interposes malloc, calloc, realloc, free and the
// POSIX lock calls (mutexes, read-write locks, spin locks, semaphores) for the whole process, so it
// sees what our code does as well as what the libraries it calls (the C++ library, Qt, PipeWire)
// do through those functions. It cannot see locks that never reach them (a Qt mutex that is
// uncontended, or a bare futex).

#include <QString>

#include <cstdint>

namespace callbackcounter {

struct Counts {
    uint64_t allocations = 0; // malloc, calloc, realloc and every operator new
    uint64_t frees = 0;       // free and operator delete of memory
    uint64_t locks = 0;       // pthread mutex, rwlock and spin locks, sem_wait
    Counts operator-(const Counts& earlier) const
    {
        return {allocations - earlier.allocations, frees - earlier.frees, locks - earlier.locks};
    }
};

Counts counts();
// Where the first counted call came from ("name+offset in library"), for the failure message.
QString firstCaller();

} // namespace callbackcounter
