#pragma once

#include <cstddef>

// The comparison of a fast path with its plain form. Where the loudness core carries sums
// from update to update instead of recomputing them, Debug builds recompute them the plain way
// as they run and stop at the first difference, so that a shortcut that drifts fails every test
// that feeds a meter, not only a golden hash.
class CrossCheck
{
public:
    // Returns when fast and plain are the same bit for bit. Otherwise prints what was compared,
    // both values in full and the length of the list or window they were taken over to stderr,
    // and aborts.
    static void ExpectSame(const char* what, float fast, float plain, std::size_t length);
};
