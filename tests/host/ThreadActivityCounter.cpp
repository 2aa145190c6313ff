#include "ThreadActivityCounter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KORVANE_COUNT_ACTIVITY 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define KORVANE_COUNT_ACTIVITY 0
 #endif
#endif

#ifndef KORVANE_COUNT_ACTIVITY
 #define KORVANE_COUNT_ACTIVITY 1
#endif

namespace korvane::host::test
{
namespace
{

struct CounterState
{
    bool open = false;
    int locksHeld = 0;      // acquired in this window and not yet released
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
    auto& a = counter.activity;
    const auto known = std::min (a.distinctOuterLockObjects, ThreadActivity::maxLockObjects);
    const auto* end = a.outerLockObjects.begin() + known;

    if (std::find (a.outerLockObjects.cbegin(), end, lock) != end)
        return;

    if (known < ThreadActivity::maxLockObjects)
        a.outerLockObjects[known] = lock;

    ++a.distinctOuterLockObjects;
}

void noteLockResult (const void* lock, int result) noexcept
{
    if (! counter.open || result != 0)
        return;

    auto& a = counter.activity;
    ++a.lockAcquisitions;

    if (counter.locksHeld > 0)
        ++a.nestedLockAcquisitions;
    else
        rememberOuterLock (lock);

    ++counter.locksHeld;
}

void noteUnlock() noexcept
{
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
        address = dlsym (RTLD_NEXT, name);
        slot.store (address, std::memory_order_release);
    }

    return reinterpret_cast<Function> (address);
}

} // namespace

ThreadActivity& ThreadActivity::operator+= (const ThreadActivity& other)
{
    allocations += other.allocations;
    releases += other.releases;
    lockAcquisitions += other.lockAcquisitions;
    nestedLockAcquisitions += other.nestedLockAcquisitions;

    for (std::size_t i = 0; i < std::min (other.distinctOuterLockObjects, maxLockObjects); ++i)
    {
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
    counter.locksHeld = 0;
    counter.open = true;
}

void closeCountingWindow() noexcept
{
    counter.open = false;
}

ThreadActivity takeThreadActivity() noexcept
{
    const auto taken = counter.activity;
    counter.activity = {};
    return taken;
}

} // namespace korvane::host::test

#if KORVANE_COUNT_ACTIVITY

using namespace korvane::host::test;

//==============================================================================
// The allocator: glibc's own entry points do the work.

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size) noexcept
{
    noteAllocation();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}

void free (void* pointer) noexcept
{
    noteRelease (pointer);
    __libc_free (pointer);
}
}

namespace
{
void* allocateOrThrow (size_t size, size_t alignment = 0)
{
    noteAllocation();
    const auto bytes = size == 0 ? 1 : size;
    void* p = alignment != 0 ? __libc_memalign (alignment, bytes) : __libc_malloc (bytes);

    if (p == nullptr)
        throw std::bad_alloc();

    return p;
}

void* allocateOrNull (size_t size, size_t alignment = 0) noexcept
{
    noteAllocation();
    const auto bytes = size == 0 ? 1 : size;
    return alignment != 0 ? __libc_memalign (alignment, bytes) : __libc_malloc (bytes);
}

void release (void* pointer) noexcept
{
    noteRelease (pointer);
    __libc_free (pointer);
}
} // namespace

void* operator new (size_t size) { return allocateOrThrow (size); }
void* operator new[] (size_t size) { return allocateOrThrow (size); }
void* operator new (size_t size, std::align_val_t a) { return allocateOrThrow (size, static_cast<size_t> (a)); }
void* operator new[] (size_t size, std::align_val_t a) { return allocateOrThrow (size, static_cast<size_t> (a)); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateOrNull (size, static_cast<size_t> (a)); }
void* operator new[] (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateOrNull (size, static_cast<size_t> (a)); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, size_t) noexcept { release (p); }
void operator delete[] (void* p, size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }

//==============================================================================
// Locks: the next definition (the C library's) does the work.

namespace
{
template <typename Lock>
int acquire (std::atomic<void*>& slot, const char* name, Lock* lock) noexcept
{
    const auto result = nextDefinition<int (*) (Lock*)> (slot, name) (lock);
    noteLockResult (lock, result);
    return result;
}

template <typename Lock>
int unlock (std::atomic<void*>& slot, const char* name, Lock* lock) noexcept
{
    noteUnlock();
    return nextDefinition<int (*) (Lock*)> (slot, name) (lock);
}

std::atomic<void*> mutexLock, mutexTryLock, mutexTimedLock, mutexUnlock;
std::atomic<void*> rwRead, rwWrite, rwTryRead, rwTryWrite, rwTimedRead, rwTimedWrite, rwUnlock;
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m) noexcept { return acquire (mutexLock, "pthread_mutex_lock", m); }
int pthread_mutex_trylock (pthread_mutex_t* m) noexcept { return acquire (mutexTryLock, "pthread_mutex_trylock", m); }
int pthread_mutex_unlock (pthread_mutex_t* m) noexcept { return unlock (mutexUnlock, "pthread_mutex_unlock", m); }

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* until) noexcept
{
    const auto result = nextDefinition<int (*) (pthread_mutex_t*, const timespec*)> (mutexTimedLock, "pthread_mutex_timedlock") (m, until);
    noteLockResult (m, result);
    return result;
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept { return acquire (rwRead, "pthread_rwlock_rdlock", l); }
int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept { return acquire (rwWrite, "pthread_rwlock_wrlock", l); }
int pthread_rwlock_tryrdlock (pthread_rwlock_t* l) noexcept { return acquire (rwTryRead, "pthread_rwlock_tryrdlock", l); }
int pthread_rwlock_trywrlock (pthread_rwlock_t* l) noexcept { return acquire (rwTryWrite, "pthread_rwlock_trywrlock", l); }
int pthread_rwlock_unlock (pthread_rwlock_t* l) noexcept { return unlock (rwUnlock, "pthread_rwlock_unlock", l); }

int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const struct timespec* until) noexcept
{
    const auto result = nextDefinition<int (*) (pthread_rwlock_t*, const timespec*)> (rwTimedRead, "pthread_rwlock_timedrdlock") (l, until);
    noteLockResult (l, result);
    return result;
}

int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const struct timespec* until) noexcept
{
    const auto result = nextDefinition<int (*) (pthread_rwlock_t*, const timespec*)> (rwTimedWrite, "pthread_rwlock_timedwrlock") (l, until);
    noteLockResult (l, result);
    return result;
}
}

#endif // KORVANE_COUNT_ACTIVITY
