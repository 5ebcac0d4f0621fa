/*
 * Backs the global operator new and delete with malloc and free, counting allocations in
 * thread_local state while an AllocationCount lives on that thread.
 */
#include "tests/allocation/CountingAllocator.h"

#include <cstdlib>
#include <new>

namespace
{

thread_local bool counting = false;
thread_local long allocations = 0;

void* Allocate(std::size_t size)
{
    // The count rises before allocating, so a request that fails with bad_alloc still counts.
    if (counting)
        ++allocations;
    // A zero-byte request still takes one byte, since new must return a distinct non-null pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

AllocationCount::AllocationCount()
{
    allocations = 0;
    counting = true;
}

AllocationCount::~AllocationCount()
{
    counting = false;
}

long AllocationCount::Count() const
{
    return allocations;
}

// The replaceable global allocation functions; the nothrow forms call these by default.
void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
