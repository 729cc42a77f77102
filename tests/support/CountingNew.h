#pragma once

// Counts every operator new of the test program made on this thread while counting is on. Included
// by exactly one file of a test program: it replaces the program's global operator new and delete.

#include <cstdlib>
#include <new>

namespace counting_new
{
inline thread_local bool counting = false;
inline thread_local int allocations = 0;
} // namespace counting_new

// GCC pairs the malloc inside this replacement with the free inside the matching delete and
// warns about a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size)
{
    if (counting_new::counting)
        ++counting_new::allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

// Replaced even where this compiler leaves sized deallocation off (clang in C++17, whose <new> then
// does not declare it): libraries built with it on (the test framework) still call it, and the
// sanitizer's own version would see memory from the malloc above. Hence the declaration here.
#if !defined(__cpp_sized_deallocation)
void operator delete(void* p, std::size_t) noexcept;
#endif
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
