#pragma once

// Replaces the C allocator (malloc and its relatives) and the global operator
// new and delete with versions that report every call to two hooks and leave
// the work to glibc's own entry points (__libc_malloc and friends). Replacing
// them in an executable replaces them for the whole process, shared objects
// loaded later included.
//
// Include this header in exactly one source file of a test executable; that
// file defines the hooks, which run on every thread and inside the allocator,
// so they must neither allocate nor lock:
//
//     void korvane::test::allocatorHooks::onAllocation() noexcept;
//     void korvane::test::allocatorHooks::onRelease (const void* pointer) noexcept;   // pointer may be null
//
// Sanitizer builds bring allocators of their own: there
// KORVANE_ALLOCATOR_INTERPOSED is 0 and nothing is replaced.

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KORVANE_ALLOCATOR_INTERPOSED 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define KORVANE_ALLOCATOR_INTERPOSED 0
 #endif
#endif

#ifndef KORVANE_ALLOCATOR_INTERPOSED
 #define KORVANE_ALLOCATOR_INTERPOSED 1
#endif

namespace korvane::test::allocatorHooks
{
void onAllocation() noexcept;
void onRelease (const void* pointer) noexcept;
} // namespace korvane::test::allocatorHooks

#if KORVANE_ALLOCATOR_INTERPOSED

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size) noexcept
{
    korvane::test::allocatorHooks::onAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    korvane::test::allocatorHooks::onAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size) noexcept
{
    korvane::test::allocatorHooks::onAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size) noexcept
{
    korvane::test::allocatorHooks::onAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    korvane::test::allocatorHooks::onAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size) noexcept
{
    korvane::test::allocatorHooks::onAllocation();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}

void free (void* pointer) noexcept
{
    korvane::test::allocatorHooks::onRelease (pointer);
    __libc_free (pointer);
}
}

namespace korvane::test::allocatorHooks::detail
{
inline void* allocateOrNull (size_t size, size_t alignment = 0) noexcept
{
    onAllocation();
    const auto bytes = size == 0 ? 1 : size;
    return alignment != 0 ? __libc_memalign (alignment, bytes) : __libc_malloc (bytes);
}

inline void* allocateOrThrow (size_t size, size_t alignment = 0)
{
    if (void* p = allocateOrNull (size, alignment))
        return p;

    throw std::bad_alloc();
}

inline void release (void* pointer) noexcept
{
    onRelease (pointer);
    __libc_free (pointer);
}
} // namespace korvane::test::allocatorHooks::detail

namespace interposedAllocator = korvane::test::allocatorHooks::detail;

void* operator new (size_t size) { return interposedAllocator::allocateOrThrow (size); }
void* operator new[] (size_t size) { return interposedAllocator::allocateOrThrow (size); }
void* operator new (size_t size, std::align_val_t a) { return interposedAllocator::allocateOrThrow (size, static_cast<size_t> (a)); }
void* operator new[] (size_t size, std::align_val_t a) { return interposedAllocator::allocateOrThrow (size, static_cast<size_t> (a)); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { return interposedAllocator::allocateOrNull (size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return interposedAllocator::allocateOrNull (size); }
void* operator new (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return interposedAllocator::allocateOrNull (size, static_cast<size_t> (a)); }
void* operator new[] (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return interposedAllocator::allocateOrNull (size, static_cast<size_t> (a)); }
void operator delete (void* p) noexcept { interposedAllocator::release (p); }
void operator delete[] (void* p) noexcept { interposedAllocator::release (p); }
void operator delete (void* p, size_t) noexcept { interposedAllocator::release (p); }
void operator delete[] (void* p, size_t) noexcept { interposedAllocator::release (p); }
void operator delete (void* p, std::align_val_t) noexcept { interposedAllocator::release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { interposedAllocator::release (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { interposedAllocator::release (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { interposedAllocator::release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { interposedAllocator::release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { interposedAllocator::release (p); }

#endif // KORVANE_ALLOCATOR_INTERPOSED
