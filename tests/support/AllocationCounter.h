#pragma once

#include <cstddef>

/** Counts heap allocations made through the global operator new while a Scope lives. Linking
    AllocationCounter.cpp replaces the global operator new and delete of the whole executable.
*/
struct AllocationCounter
{
    struct Scope
    {
        Scope();
        ~Scope();

        /** Allocations since the scope began, on any thread. */
        size_t count() const;

    private:
        size_t startCount;
    };
};
