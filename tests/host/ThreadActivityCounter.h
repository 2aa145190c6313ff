#pragma once

// Counts what one thread does inside windows it opens: allocator calls and
// lock acquisitions. Linking ThreadActivityCounter.cpp into an executable
// replaces malloc and its relatives, operator new and delete, and the pthread
// mutex and read-write lock functions for the whole process, including every
// shared object it loads later (a plug-in's module too): their calls resolve
// to the executable's definitions first. Outside a window, and on every other
// thread, the replacements only pass the call on.

#include <array>
#include <cstddef>

namespace korvane::host::test
{

struct ThreadActivity
{
    static constexpr std::size_t maxLockObjects = 64;

    long allocations = 0;       // malloc, calloc, realloc, memalign family, operator new
    long releases = 0;          // free and operator delete of a non-null pointer
    long lockAcquisitions = 0;  // mutex lock/trylock/timedlock, rwlock rd/wr lock/trylock that succeeded

    /** Acquisitions made while another lock taken in the same window was
        still held: code that runs under a lock its caller took. */
    long nestedLockAcquisitions = 0;

    /** The distinct objects of the outermost acquisitions (the first
        maxLockObjects of them), and how many distinct ones there were. */
    std::array<const void*, maxLockObjects> outerLockObjects {};
    std::size_t distinctOuterLockObjects = 0;

    ThreadActivity& operator+= (const ThreadActivity& other);
};

/** False in builds with a sanitizer, which brings its own allocator and lock
    interceptors; the counts then stay at zero. */
bool activityCountingAvailable() noexcept;

/** Starts counting on the calling thread. Windows do not nest. */
void openCountingWindow() noexcept;

/** Stops counting on the calling thread. */
void closeCountingWindow() noexcept;

/** What the calling thread did in its windows since the last call, and starts afresh. */
ThreadActivity takeThreadActivity() noexcept;

} // namespace korvane::host::test
