#include "tests/reference/PlainGating.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{

constexpr float kAbsoluteGate = -70.0f;

// The base-10 logarithm of the power mean of a list of levels: a single-precision sum of
// 10^(v/10) in list order, rounded after every term, divided by the count; the logarithm
// rounded to single precision.
float Log10PowerMean(const std::vector<float>& levels)
{
    float sum = 0.0f;
    for (const float v : levels)
    {
        const auto e = static_cast<float>(double(v) / 10.0);
        sum = static_cast<float>(double(sum) + static_cast<float>(std::pow(10.0, double(e))));
    }
    const auto mean = static_cast<float>(double(sum) / double(levels.size()));
    return static_cast<float>(std::log10(double(mean)));
}

// The index into a sorted list of n entries of its lower (10) or upper (95) range value.
std::size_t RangeIndex(std::size_t n, double percent)
{
    return static_cast<std::size_t>(
        std::floor(static_cast<float>(double(n - 1) * percent / 100.0 + 1.0)));
}

} // namespace

bool PlainGating::Add(float value, float* result)
{
    if (!(kAbsoluteGate < value))
        return false;
    blocks.push_back(value);
    const double offset = kind == Kind::Integrated ? -10.0 : -20.0;
    const auto relativeGate = static_cast<float>(10.0 * double(Log10PowerMean(blocks)) + offset);
    if (!(relativeGate < value))
        return false;
    std::vector<float> gated;
    for (const float v : blocks)
        if (relativeGate < v)
            gated.push_back(v);
    gated.push_back(value); // the newest value counts twice
    *result = kind == Kind::Integrated ? Integrated(gated) : Range(gated);
    return true;
}

float PlainGating::Integrated(const std::vector<float>& gated)
{
    return static_cast<float>(10.0 * double(Log10PowerMean(gated)));
}

float PlainGating::Range(std::vector<float> gated)
{
    std::sort(gated.begin(), gated.end());
    const float lower = gated[RangeIndex(gated.size(), 10.0)];
    const float upper = gated[RangeIndex(gated.size(), 95.0)];
    return static_cast<float>(double(upper) - lower);
}
