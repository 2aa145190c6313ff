// A shared object that the real-time test loads like a plug-in's module
// (dlopen, RTLD_LOCAL), to show that the counting replacements also see the
// calls such a module makes. It does a known set of things.

#include <pthread.h>

#include <cstdlib>

namespace
{
/** Keeps the compiler from pairing up and removing an allocation and its release. */
void keep (void* pointer)
{
    asm volatile ("" : : "r"(pointer) : "memory");
}
} // namespace

/** Two allocations and their releases; four successful lock acquisitions,
    one of them nested in another, on two distinct outermost lock objects. */
extern "C" __attribute__ ((visibility ("default"))) void korvaneProbeAllocateAndLock()
{
    void* block = std::malloc (64);
    keep (block);
    std::free (block);

    auto* number = new int (7);
    keep (number);
    delete number;

    static pthread_mutex_t outer = PTHREAD_MUTEX_INITIALIZER;
    static pthread_mutex_t inner = PTHREAD_MUTEX_INITIALIZER;
    static pthread_rwlock_t table = PTHREAD_RWLOCK_INITIALIZER;

    pthread_mutex_lock (&outer);
    pthread_mutex_lock (&inner);
    pthread_mutex_unlock (&inner);
    pthread_mutex_unlock (&outer);

    pthread_rwlock_rdlock (&table);
    pthread_rwlock_unlock (&table);

    if (pthread_mutex_trylock (&outer) == 0)
        pthread_mutex_unlock (&outer);
}
