#include "loudness/CrossCheck.h"
#include "loudness/GateList.h"
#include "loudness/GatingArithmetic.h"

#include <algorithm>

// The plain form of the gating: at every update the relative gate is recomputed over every
// counted value, the gated list is rebuilt from the values above it, and the result is taken
// over the whole gated list. Nothing is carried from one update to the next.

namespace
{

float LevelOf(const BlockValue& block)
{
    return block.value;
}

float LevelOf(float level)
{
    return level;
}

// 10 lg of the power mean of the levels: their powers summed in list order, rounded after every
// term, the sum divided by their count.
template <class Levels> double PowerMeanLevel(const Levels& levels)
{
    float sum = 0.0f;
    for (const auto& level : levels)
        sum = Plus(sum, PowerOf(LevelOf(level)));
    return 10.0 * Log10Mean(sum, levels.size());
}

} // namespace

void GateList::UpdateRelativeGate()
{
    relGate = static_cast<float>(PowerMeanLevel(blocks) + OffsetOf(Kind::Integrated));
    CollectGated();
}

void GateList::CollectGated()
{
    gated.clear();
    for (const BlockValue& block : blocks)
        if (relGate < block.value)
            gated.push_back(block.value);
}

void GateList::UpdateRangeGate()
{
    relGate = static_cast<float>(PowerMeanLevel(blocks) + OffsetOf(Kind::Range));
    CollectRangeGated();
}

// The range gathers its values as the integrated loudness does.
void GateList::CollectRangeGated()
{
    CollectGated();
}

float GateList::IntegratedOfGated() const
{
    return static_cast<float>(PowerMeanLevel(gated));
}

float GateList::RangeOfGated()
{
    std::sort(gated.begin(), gated.end());
    const std::size_t n = gated.size();
    return static_cast<float>(double(gated[RangeIndex(n, 95)]) - gated[RangeIndex(n, 10)]);
}

void GateList::CheckIntegratedPlainly()
{
    CheckPlainly(Kind::Integrated);
}

void GateList::CheckRangePlainly()
{
    CheckPlainly(Kind::Range);
}

// The plain steps overwrite relGate and gated: relGate with the value it already holds, unless
// the check stops, and gated is the plain form's alone.
void GateList::CheckPlainly(Kind kind)
{
    if (blocks.empty())
        return; // nothing counted since the last clear
    const bool integrated = kind == Kind::Integrated;
    const float fastGate = relGate;
    if (integrated)
        UpdateRelativeGate();
    else
        UpdateRangeGate();
    CrossCheck::ExpectSame("GateList relative gate", fastGate, relGate, blocks.size());
    const float newest = blocks.back().value;
    if (!(relGate < newest))
        return;              // no result at this update
    gated.push_back(newest); // the newest value counts twice
    const float plain = integrated ? IntegratedOfGated() : RangeOfGated();
    CrossCheck::ExpectSame(integrated ? "GateList integrated loudness" : "GateList loudness range",
                           result, plain, blocks.size());
}
