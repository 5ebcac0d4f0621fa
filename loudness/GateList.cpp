#include "loudness/GateList.h"

#include <algorithm>
#include <cmath>

namespace
{

// 10^(level / 10), each step rounded to single precision.
float PowerOf(float level)
{
    const float e = static_cast<float>(double(level) / 10.0);
    return static_cast<float>(std::pow(10.0, double(e)));
}

// lg of the mean of n powers whose single-precision sum is s.
float Log10Mean(float s, std::size_t n)
{
    const float mean = static_cast<float>(double(s) / double(n));
    return static_cast<float>(std::log10(double(mean)));
}

} // namespace

bool GateList::AddForIntegrated(const BlockValue& newest)
{
    return Add(newest, &GateList::UpdateRelativeGate, &GateList::ComputeIntegrated);
}

bool GateList::AddForRange(const BlockValue& newest)
{
    return Add(newest, &GateList::UpdateRangeGate, &GateList::ComputeRange);
}

void GateList::ClearBlocks()
{
    blocks.clear();
}

std::size_t GateList::RangeIndex(std::size_t n, int percent)
{
    const float index = static_cast<float>(double(n - 1) * percent / 100.0 + 1.0);
    return static_cast<std::size_t>(std::floor(index));
}

bool GateList::Add(const BlockValue& newest, void (GateList::*updateGate)(),
                   void (GateList::*compute)())
{
    if (!(absGate < newest.value))
        return false;
    blocks.push_back(newest);
    (this->*updateGate)();
    if (!(relGate < newest.value))
        return false;
    // The newest value is deliberately counted twice.
    gated.push_back(newest.value);
    (this->*compute)();
    return true;
}

void GateList::UpdateRelativeGate()
{
    UpdateGate(-10.0);
    CollectGated();
}

void GateList::UpdateRangeGate()
{
    UpdateGate(-20.0);
    CollectRangeGated();
}

void GateList::UpdateGate(double offset)
{
    float s = 0.0f;
    for (const BlockValue& block : blocks)
        s = static_cast<float>(double(s) + PowerOf(block.value));
    relGate = static_cast<float>(10.0 * Log10Mean(s, blocks.size()) + offset);
}

void GateList::CollectGated()
{
    gated.clear();
    for (const BlockValue& block : blocks)
        if (relGate < block.value)
            gated.push_back(block.value);
}

void GateList::ComputeIntegrated()
{
    float s = 0.0f;
    for (float level : gated)
        s = static_cast<float>(double(s) + PowerOf(level));
    result = static_cast<float>(10.0 * Log10Mean(s, gated.size()));
}

void GateList::ComputeRange()
{
    std::sort(gated.begin(), gated.end());
    const std::size_t n = gated.size();
    const float lower = gated[RangeIndex(n, 10)];
    const float upper = gated[RangeIndex(n, 95)];
    result = static_cast<float>(double(upper) - lower);
}
