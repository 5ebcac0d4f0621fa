/*
 * Aborts at the first bitwise mismatch between two floats, after printing both to stderr in
 * decimal and hexadecimal form.
 */
#include "loudness/CrossCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

std::uint32_t BitsOf(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

void CrossCheck::ExpectSame(const char* what, float fast, float plain, std::size_t length)
{
    // The comparison is bit for bit, so -0 and +0 differ while two NaNs with the same bits match.
    if (BitsOf(fast) == BitsOf(plain))
        return;
    std::fprintf(stderr,
                 "%s: the fast path gives %.9g (%a), the plain form %.9g (%a), over %zu values\n",
                 what, double(fast), double(fast), double(plain), double(plain), length);
    std::abort();
}
