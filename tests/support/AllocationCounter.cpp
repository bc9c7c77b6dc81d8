/*
 * Counts heap allocations, on whichever thread, while at least one Scope is alive. The replaced
 * allocation functions first note the call in a running total and then pass it to glibc, so the
 * program behaves as before. The total is not reset: a Scope remembers where it stood and reports
 * the difference. Releasing memory is not counted. The code depends on glibc, whose __libc_
 * functions it calls.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

// Every heap allocation of the executable is counted: the global operator new and, because
// JUCE's containers allocate with malloc and realloc directly, the C allocator too (glibc's own
// entry points do the work).
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // Both counters are constant-initialised, so they are ready for allocations made before main
    // by static objects elsewhere.
    std::atomic<size_t> allocations { 0 };
    std::atomic<int> activeScopes { 0 };

    // Must not allocate, as it would then call itself again through malloc.
    inline void noteAllocation() noexcept
    {
        if (activeScopes.load (std::memory_order_relaxed) > 0)
            allocations.fetch_add (1, std::memory_order_relaxed);
    }
}

// The total is read before the scope becomes active. A scope that starts at 40 and sees 3
// allocations counts 43 - 40 = 3, and one that encloses another counts the inner one's too.
AllocationCounter::Scope::Scope() : startCount (allocations.load())   { ++activeScopes; }
AllocationCounter::Scope::~Scope()                                    { --activeScopes; }
size_t AllocationCounter::Scope::count() const                        { return allocations.load() - startCount; }

extern "C"
{
    void* malloc (std::size_t size) noexcept                   { noteAllocation(); return __libc_malloc (size); }
    void* calloc (std::size_t n, std::size_t size) noexcept    { noteAllocation(); return __libc_calloc (n, size); }
    // Counts one per call, even where the block keeps its place.
    void* realloc (void* p, std::size_t size) noexcept         { noteAllocation(); return __libc_realloc (p, size); }
    void free (void* p) noexcept                               { __libc_free (p); }
    void* aligned_alloc (std::size_t a, std::size_t size) noexcept { noteAllocation(); return __libc_memalign (a, size); }
    void* memalign (std::size_t a, std::size_t size) noexcept  { noteAllocation(); return __libc_memalign (a, size); }

    int posix_memalign (void** out, std::size_t a, std::size_t size) noexcept
    {
        noteAllocation();

        if (auto* p = __libc_memalign (a, size))
        {
            *out = p;
            return 0;
        }

        // Failure is reported by the return value alone, and out stays as it was.
        return ENOMEM;
    }
}

namespace
{
    void* newOrThrow (std::size_t size)
    {
        // A size of 0 is raised to 1, because malloc may answer 0 with null, which would be taken
        // for a failure here. Going to __libc_malloc and not malloc keeps one new from being
        // counted twice.
        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* newAlignedOrThrow (std::size_t size, std::align_val_t alignment)
    {
        if (auto* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                                       { noteAllocation(); return newOrThrow (size); }
void* operator new[] (std::size_t size)                                     { noteAllocation(); return newOrThrow (size); }
// The nothrow forms hand a null result to the caller and so bypass newOrThrow.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept       { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept     { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a)                   { noteAllocation(); return newAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)                 { noteAllocation(); return newAlignedOrThrow (size, a); }

// glibc's free takes blocks from __libc_memalign too, so the forms below can ignore size and
// alignment.
void operator delete (void* p) noexcept                                     { __libc_free (p); }
void operator delete[] (void* p) noexcept                                   { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept                        { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept                      { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept              { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept            { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept                   { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                 { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept      { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept    { __libc_free (p); }
