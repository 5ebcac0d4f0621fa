#pragma once

// Counts the allocations made through operator new on the calling thread while it lives.
// The test executable that links this replaces the global operator new and delete (plain,
// array and sized forms); other threads, such as the logger's writer, are never counted.
//
//     AllocationCount count;
//     audio.DeliverPcmUnit(&unit, &ready);
//     EXPECT_EQ(count.Count(), 0);
//
// Scopes do not nest: an inner one would stop the outer one's counting.
class AllocationCount
{
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    long Count() const;
};
