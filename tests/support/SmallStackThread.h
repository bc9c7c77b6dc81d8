#pragma once

// Runs test work on a thread with a stack of a given size, as a host's worker thread may have,
// and measures how much of that stack the work used.

#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>

struct SmallStackThread
{
    /** Runs fn on a fresh thread whose whole stack is stackBytes, and waits for it. Returns the
        bytes of that stack that were written to (the thread's own start-up included). */
    static size_t run (size_t stackBytes, std::function<void()> fn)
    {
        constexpr unsigned char paint = 0xa5;
        // Below the stack, a page the thread cannot touch: an overflow faults at once.
        const size_t guard = 4096;
        auto* block = static_cast<unsigned char*> (mmap (nullptr, stackBytes + guard, PROT_READ | PROT_WRITE,
                                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

        if (block == MAP_FAILED)
            throw std::runtime_error ("no memory for the stack");

        mprotect (block, guard, PROT_NONE);
        auto* stack = block + guard;
        std::memset (stack, paint, stackBytes);

        pthread_attr_t attr;
        pthread_attr_init (&attr);
        pthread_attr_setstack (&attr, stack, stackBytes);
        pthread_t thread;
        const auto started = pthread_create (&thread, &attr, [] (void* work) -> void*
        {
            (*static_cast<std::function<void()>*> (work))();
            return nullptr;
        }, &fn);
        pthread_attr_destroy (&attr);

        if (started != 0)
        {
            munmap (block, stackBytes + guard);
            throw std::runtime_error ("the thread did not start");
        }

        pthread_join (thread, nullptr);

        // The stack grows down from its top: the lowest written byte marks the deepest use.
        size_t untouched = 0;

        while (untouched < stackBytes && stack[untouched] == paint)
            ++untouched;

        munmap (block, stackBytes + guard);
        return stackBytes - untouched;
    }

    /** The stack fn needs beyond what an empty thread uses. */
    static size_t measure (std::function<void()> fn, size_t stackBytes = 8u << 20)
    {
        const auto idle = run (stackBytes, [] {});
        const auto used = run (stackBytes, std::move (fn));
        return used > idle ? used - idle : 0;
    }
};
