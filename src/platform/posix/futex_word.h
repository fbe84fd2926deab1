#pragma once
// Sleeping on a 32-bit atomic word until it changes or a time limit passes, and waking whoever sleeps
// on it: the kernel's futex, within one process, since a standard atomic wait has no time limit.

#include <atomic>
#include <cstdint>

namespace platform::posix {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Returns when the word no longer holds `seen`, after `limitMs`, or spuriously: callers look again.
void sleepWhileEqual(std::atomic<uint32_t>& word, uint32_t seen, int limitMs);
// Wakes every thread asleep on the word.
void wakeAllSleepers(std::atomic<uint32_t>& word);

} // namespace platform::posix
