#pragma once

#include <cstddef>
#include <cstdint>

// A global operator new (every form: plain, array, nothrow, aligned) that can be told to fail.
//
// Only allocations made on a thread that armed the allocator are counted, so the plug-in's
// log writer, which runs on a thread of its own, is never failed behind the test's back. The
// XML library's allocations go through the same counter (it allocates with functions of its
// own, which this file routes to the same counter before anything runs).
//
//     FailingAllocator::Arm(17);            // the 17th allocation from now on this thread fails
//     int32_t status = x.xSetParameter(...);
//     FailingAllocator::Disarm();
namespace FailingAllocator
{

// Never fails, only counts: arm with this to learn how many allocations a run makes.
constexpr int64_t kNever = INT64_MAX;

// Counts the calling thread's allocations from 1 on and fails allocation number failAt; with
// persistent set, every allocation after it fails as well (memory stays exhausted).
void Arm(int64_t failAt, bool persistent = false);

// Stops counting and failing on the calling thread.
void Disarm();

// Allocations counted on the calling thread since Arm, the failed ones included.
int64_t Counted();

// Whether an allocation has failed on the calling thread since Arm.
bool HasFailed();

// Allocations made minus allocations freed, all threads together, through operator new and the
// XML library. Equal before and after a job that freed all it made.
int64_t Live();

// Makes the guarded calls count and fail as Arm said, for the lifetime of the object; the
// code between them (the host's side of a test) is neither counted nor failed.
class ArmedScope
{
public:
    ArmedScope();
    ~ArmedScope();
    ArmedScope(const ArmedScope&) = delete;
    ArmedScope& operator=(const ArmedScope&) = delete;
};

} // namespace FailingAllocator
