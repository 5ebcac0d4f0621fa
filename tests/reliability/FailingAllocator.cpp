/*
 * Replaces every global operator new and delete, and pugixml's allocation pair, with one path that
 * can fail when asked. Each thread keeps its own plan: Arm picks the allocation number to fail,
 * ArmedScope objects open the window in which allocations are counted, and NextFails decides each
 * allocation. Allocate then returns null or takes memory from malloc or posix_memalign, and the
 * throwing forms turn null into std::bad_alloc. A process-wide atomic counts blocks made minus
 * blocks freed, for Live.
 */
#include "tests/reliability/FailingAllocator.h"

#include <pugixml.hpp>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

// Per-thread arming state: allocations are counted only while failAt is nonzero and at least one
// ArmedScope is open on this thread.
struct ThreadPlan
{
    int64_t failAt = 0; // 0: not armed
    bool persistent = false;
    // Arm resets this to zero and Disarm leaves it alone, so Counted still reads the total after
    // disarming.
    int64_t counted = 0;
    bool failed = false;
    int scopes = 0; // open ArmedScopes
};

// One plan per thread, so a thread that never arms is never counted or failed.
thread_local ThreadPlan plan;
// Shared by all threads, hence atomic; a block made on one thread and freed on another still
// balances.
std::atomic<int64_t> live{0};

// Whether this allocation, made on the calling thread, is to fail.
bool NextFails()
{
    // Example: Arm(3) lets allocations 1 and 2 through, fails 3 and lets 4 on through; with
    // persistent set, 3 and every later one fail.
    if (plan.failAt == 0 || plan.scopes == 0)
        return false;
    ++plan.counted;
    const bool fails =
        plan.counted == plan.failAt || (plan.persistent && plan.counted > plan.failAt);
    plan.failed = plan.failed || fails;
    return fails;
}

void* Allocate(size_t size, size_t alignment)
{
    if (NextFails())
        return nullptr;
    void* block = nullptr;
    // A zero-size request is raised to one byte, or to one alignment unit, so it still gets a real
    // block that is counted and later freed.
    if (alignment <= alignof(std::max_align_t))
        block = std::malloc(size == 0 ? 1 : size);
    else if (posix_memalign(&block, alignment, size == 0 ? alignment : size) != 0)
        block = nullptr;
    if (block != nullptr)
        ++live;
    return block;
}

void* AllocateOrThrow(size_t size, size_t alignment)
{
    void* block = Allocate(size, alignment);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void Release(void* block)
{
    // Null is ignored, so deleting a null pointer leaves live unchanged.
    if (block == nullptr)
        return;
    --live;
    std::free(block);
}

void* XmlAllocate(size_t size)
{
    return Allocate(size, alignof(std::max_align_t));
}

// Set before main, so no XML block made with another function is ever freed here.
[[maybe_unused]] const bool xmlRouted = []
{
    // Routing pugixml's frees through Release as well keeps live balanced for XML blocks.
    pugi::set_memory_management_functions(XmlAllocate, Release);
    return true;
}();

} // namespace

namespace FailingAllocator
{

void Arm(int64_t failAt, bool persistent)
{
    // Clearing counted and failed makes Counted and HasFailed describe only the run since this
    // call; open scopes are left as they are.
    plan.failAt = failAt;
    plan.persistent = persistent;
    plan.counted = 0;
    plan.failed = false;
}

void Disarm()
{
    // Zero stops NextFails from counting; counted and failed keep their values for the test to
    // read.
    plan.failAt = 0;
}

int64_t Counted()
{
    return plan.counted;
}

bool HasFailed()
{
    return plan.failed;
}

int64_t Live()
{
    return live.load();
}

ArmedScope::ArmedScope()
{
    // A count, not a flag, so nested scopes keep the window open until the outermost one closes.
    ++plan.scopes;
}

ArmedScope::~ArmedScope()
{
    --plan.scopes;
}

} // namespace FailingAllocator

// The replaced global allocation functions, every form the language has.
void* operator new(size_t size)
{
    // The throwing forms report a planned failure as std::bad_alloc; the nothrow forms below
    // return null instead.
    return AllocateOrThrow(size, alignof(std::max_align_t));
}
void* operator new[](size_t size)
{
    return AllocateOrThrow(size, alignof(std::max_align_t));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, alignof(std::max_align_t));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, alignof(std::max_align_t));
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(alignment));
}

void operator delete(void* block) noexcept
{
    // Every delete form, sized or aligned, ends in free, which also releases blocks from
    // posix_memalign.
    Release(block);
}
void operator delete[](void* block) noexcept
{
    Release(block);
}
void operator delete(void* block, size_t) noexcept
{
    Release(block);
}
void operator delete[](void* block, size_t) noexcept
{
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    Release(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    Release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    Release(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    Release(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    Release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    Release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    Release(block);
}
