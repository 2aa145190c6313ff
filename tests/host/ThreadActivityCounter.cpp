/*
 * Keeps one counter per thread and feeds it from two sides: the allocator hooks and the pthread
 * lock functions defined at the end. Each lock function calls the next definition of its own name
 * and passes the result to the counter of the thread that called it. Totals add up over successive
 * windows until takeThreadActivity hands them over and clears them. No field is shared between
 * threads; only the cached function addresses are, and those are atomic.
 */
#include "ThreadActivityCounter.h"

#include "../support/AllocatorInterposition.h"

#include <algorithm>
#include <atomic>

#include <dlfcn.h>
#include <pthread.h>

// The lock replacements below stand or fall with the allocator's: a sanitizer
// brings interceptors of its own for both.
#define KORVANE_COUNT_ACTIVITY KORVANE_ALLOCATOR_INTERPOSED

namespace korvane::host::test
{
namespace
{

struct CounterState
{
    bool open = false;
    int locksHeld = 0;      // acquired in this window and not yet released
    // Outlives the window: closing keeps it, so it can be taken afterwards.
    ThreadActivity activity;
};

// Static TLS of the executable: usable from the first instruction of every
// thread, without an allocation or a lock of its own.
thread_local CounterState counter;

void noteAllocation() noexcept
{
    if (counter.open)
        ++counter.activity.allocations;
}

void noteRelease (const void* pointer) noexcept
{
    if (counter.open && pointer != nullptr)
        ++counter.activity.releases;
}

void rememberOuterLock (const void* lock) noexcept
{
    // The distinct count may run past the array, so it is clamped before it serves as a length. At
    // 64 or more, all 64 slots are searched and nothing more is stored, while the count still
    // rises.
    auto& a = counter.activity;
    const auto known = std::min (a.distinctOuterLockObjects, ThreadActivity::maxLockObjects);
    const auto* end = a.outerLockObjects.begin() + known;

    if (std::find (a.outerLockObjects.cbegin(), end, lock) != end)
        return;

    if (known < ThreadActivity::maxLockObjects)
        a.outerLockObjects[known] = lock;

    ++a.distinctOuterLockObjects;
}

[[maybe_unused]] void noteLockResult (const void* lock, int result) noexcept
{
    // A trylock that finds the lock busy or a timed lock that runs out returns non-zero. Nothing
    // is held then, so the depth must not rise.
    if (! counter.open || result != 0)
        return;

    auto& a = counter.activity;
    ++a.lockAcquisitions;

    // Locking A, then B, releasing both and locking C gives three acquisitions, one nested (B),
    // with A and C as outer objects.
    if (counter.locksHeld > 0)
        ++a.nestedLockAcquisitions;
    else
        rememberOuterLock (lock);

    ++counter.locksHeld;
}

[[maybe_unused]] void noteUnlock() noexcept
{
    // A lock taken before the window may be released inside it. At depth 0 that release is
    // ignored, which keeps the depth from going negative.
    if (counter.open && counter.locksHeld > 0)
        --counter.locksHeld;
}

/** The C library's definition of a function this file replaces, looked up once. */
template <typename Function>
Function nextDefinition (std::atomic<void*>& slot, const char* name) noexcept
{
    void* address = slot.load (std::memory_order_acquire);

    if (address == nullptr)
    {
        // RTLD_NEXT starts the search after this executable; a plain lookup could return the
        // replacement itself and recurse without end. Threads racing here store the same address.
        address = dlsym (RTLD_NEXT, name);
        slot.store (address, std::memory_order_release);
    }

    return reinterpret_cast<Function> (address);
}

} // namespace

// Sums the plain counts and merges the outer locks as a set: {A, B} plus {B, C} gives A, B, C and
// a count of 3. Only objects stored in `other` can be compared.
ThreadActivity& ThreadActivity::operator+= (const ThreadActivity& other)
{
    allocations += other.allocations;
    releases += other.releases;
    lockAcquisitions += other.lockAcquisitions;
    nestedLockAcquisitions += other.nestedLockAcquisitions;

    for (std::size_t i = 0; i < std::min (other.distinctOuterLockObjects, maxLockObjects); ++i)
    {
        // Recomputed on each pass, because the pass before may have appended an object.
        const auto* end = outerLockObjects.begin() + std::min (distinctOuterLockObjects, maxLockObjects);

        if (std::find (outerLockObjects.cbegin(), end, other.outerLockObjects[i]) != end)
            continue;

        if (distinctOuterLockObjects < maxLockObjects)
            outerLockObjects[distinctOuterLockObjects] = other.outerLockObjects[i];

        ++distinctOuterLockObjects;
    }

    return *this;
}

bool activityCountingAvailable() noexcept
{
    return KORVANE_COUNT_ACTIVITY != 0;
}

void openCountingWindow() noexcept
{
    // A lock still held when an earlier window closed would otherwise make this window's first
    // acquisition look nested.
    counter.locksHeld = 0;
    counter.open = true;
}

void closeCountingWindow() noexcept
{
    counter.open = false;
}

// Leaves the window and the lock depth as they are, so a call inside an open window goes on
// counting from zero.
ThreadActivity takeThreadActivity() noexcept
{
    const auto taken = counter.activity;
    counter.activity = {};
    return taken;
}

} // namespace korvane::host::test

// The allocator replacements report to the calling thread's counter.
void korvane::test::allocatorHooks::onAllocation() noexcept
{
    korvane::host::test::noteAllocation();
}

void korvane::test::allocatorHooks::onRelease (const void* pointer) noexcept
{
    korvane::host::test::noteRelease (pointer);
}

#if KORVANE_COUNT_ACTIVITY

using namespace korvane::host::test;

//==============================================================================
// Locks: the next definition (the C library's) does the work.

namespace
{
template <typename Lock, typename... Args>
int acquire (std::atomic<void*>& slot, const char* name, Lock* lock, Args... args) noexcept
{
    // The real call comes first, since only its result tells whether the lock was obtained.
    const auto result = nextDefinition<int (*) (Lock*, Args...)> (slot, name) (lock, args...);
    noteLockResult (lock, result);
    return result;
}

template <typename Lock>
int unlock (std::atomic<void*>& slot, const char* name, Lock* lock) noexcept
{
    noteUnlock();
    return nextDefinition<int (*) (Lock*)> (slot, name) (lock);
}

// One slot per function. Static storage starts out null before any initialiser runs, so locks
// taken during start-up already find a valid slot.
std::atomic<void*> mutexLock, mutexTryLock, mutexTimedLock, mutexUnlock;
std::atomic<void*> rwRead, rwWrite, rwTryRead, rwTryWrite, rwTimedRead, rwTimedWrite, rwUnlock;
} // namespace

// C linkage gives these the C library's own symbol names, without which calls from other modules
// would not resolve here.
extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m) noexcept { return acquire (mutexLock, "pthread_mutex_lock", m); }
int pthread_mutex_trylock (pthread_mutex_t* m) noexcept { return acquire (mutexTryLock, "pthread_mutex_trylock", m); }
int pthread_mutex_unlock (pthread_mutex_t* m) noexcept { return unlock (mutexUnlock, "pthread_mutex_unlock", m); }

int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* until) noexcept
{
    return acquire (mutexTimedLock, "pthread_mutex_timedlock", m, until);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept { return acquire (rwRead, "pthread_rwlock_rdlock", l); }
int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept { return acquire (rwWrite, "pthread_rwlock_wrlock", l); }
int pthread_rwlock_tryrdlock (pthread_rwlock_t* l) noexcept { return acquire (rwTryRead, "pthread_rwlock_tryrdlock", l); }
int pthread_rwlock_trywrlock (pthread_rwlock_t* l) noexcept { return acquire (rwTryWrite, "pthread_rwlock_trywrlock", l); }
int pthread_rwlock_unlock (pthread_rwlock_t* l) noexcept { return unlock (rwUnlock, "pthread_rwlock_unlock", l); }

int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const timespec* until) noexcept
{
    return acquire (rwTimedRead, "pthread_rwlock_timedrdlock", l, until);
}

int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const timespec* until) noexcept
{
    return acquire (rwTimedWrite, "pthread_rwlock_timedwrlock", l, until);
}
}

#endif // KORVANE_COUNT_ACTIVITY
