#include "loudness/GateList.h"

#include "loudness/GatingArithmetic.h"

#include <algorithm>
#include <cmath>

namespace
{

// Grows the list's capacity, geometrically, when it has no room for one more entry.
template <class T> void MakeRoomForOne(std::vector<T>& list)
{
    if (list.size() == list.capacity())
        list.reserve(std::max<std::size_t>(64, 2 * list.size()));
}

#ifdef PLENIO_CROSS_CHECK
// Whether the update that made the list n long is checked against the plain form: every one
// while the list is short; beyond, the updates at which n is a multiple of a sixteenth of the
// power of two below it, 16 per doubling, so that beyond the first 1024 values all checks of a
// pass together cost at most 64 passes over its final list. A carried sum that goes wrong stays
// wrong until it is summed afresh, so a later check mostly still sees it.
bool CheckDue(std::size_t n)
{
    constexpr std::size_t kEveryUpdateUpTo = 1024;
    constexpr std::size_t kChecksPerDoubling = 16;
    if (n <= kEveryUpdateUpTo)
        return true;
    std::size_t below = kEveryUpdateUpTo;
    while (below <= n / 2)
        below *= 2;
    return n % (below / kChecksPerDoubling) == 0;
}
#endif

} // namespace

bool GateList::AddForIntegrated(const BlockValue& newest)
{
    return Add(newest, Kind::Integrated, &GateList::ComputeIntegrated);
}

bool GateList::AddForRange(const BlockValue& newest)
{
    return Add(newest, Kind::Range, &GateList::ComputeRange);
}

void GateList::ClearBlocks()
{
    blocks.clear();
    powers.clear();
    sortedValues.clear();
    powerSum = 0.0f;
    gatedSum = 0.0f;
    gatedCount = 0;
    gatedBlocks = 0;
}

std::size_t GateList::RangeIndex(std::size_t n, int percent)
{
    const float index = static_cast<float>(double(n - 1) * percent / 100.0 + 1.0);
    return static_cast<std::size_t>(std::floor(index));
}

bool GateList::Add(const BlockValue& newest, Kind kind, void (GateList::*compute)())
{
    if (!(absGate < newest.value))
        return false;
    CountBlock(newest);
    UpdateGate(OffsetOf(kind));
    const bool passed = relGate < newest.value;
    if (passed)
        (this->*compute)();
#ifdef PLENIO_CROSS_CHECK
    if (CheckDue(blocks.size()))
        CheckPlainly(kind);
#endif
    return passed;
}

void GateList::CountBlock(const BlockValue& block)
{
    // Room first, so that a failing allocation leaves the lists consistent.
    MakeRoomForOne(blocks);
    MakeRoomForOne(powers);
    MakeRoomForOne(sortedValues);
#ifdef PLENIO_CROSS_CHECK
    // The plain form's working list holds every value and the newest once more: with room
    // made here, as the other lists grow, the check allocates nothing of its own.
    if (gated.capacity() < blocks.capacity() + 1)
        gated.reserve(blocks.capacity() + 1);
#endif
    const float power = PowerOf(block.value);
    blocks.push_back(block);
    powers.push_back(power);
    sortedValues.insert(std::upper_bound(sortedValues.begin(), sortedValues.end(), block.value),
                        block.value);
    powerSum = Plus(powerSum, power);
}

void GateList::UpdateGate(double offset)
{
    relGate = static_cast<float>(10.0 * Log10Mean(powerSum, blocks.size()) + offset);
}

// Whether some counted value lies above one of the two gates and not above the other.
bool GateList::GateCrossedAValue(float from, float to) const
{
    const float low = std::min(from, to);
    const float high = std::max(from, to);
    const auto above = std::upper_bound(sortedValues.begin(), sortedValues.end(), low);
    return above != sortedValues.end() && !(high < *above);
}

// Brings gatedSum to the blocks above relGate: carried on over the blocks added since, when
// the gate's moves passed no value; summed afresh from the kept powers otherwise, as a value
// that changed sides changes every partial sum after it.
void GateList::UpdateGatedSum()
{
    std::size_t from = gatedBlocks;
    if (gatedBlocks != 0 && GateCrossedAValue(gatedAt, relGate))
    {
        gatedSum = 0.0f;
        gatedCount = 0;
        from = 0;
    }
    for (std::size_t i = from; i < blocks.size(); ++i)
        if (relGate < blocks[i].value)
        {
            gatedSum = Plus(gatedSum, powers[i]);
            ++gatedCount;
        }
    gatedBlocks = blocks.size();
    gatedAt = relGate;
}

// The power mean of the values above the gate with the newest one counted a second time.
void GateList::ComputeIntegrated()
{
    UpdateGatedSum();
    const float sum = Plus(gatedSum, powers.back());
    result = static_cast<float>(10.0 * Log10Mean(sum, gatedCount + 1));
}

// The spread between the entries at the two range indexes of the ascending list of the values
// above the gate with the newest one counted a second time. That list is the tail of the sorted
// values with one more copy of the newest inserted after its equals, so entry k is taken from
// the tail at k before the copy and at k - 1 from the copy on.
void GateList::ComputeRange()
{
    const float newest = blocks.back().value;
    const auto tail = std::upper_bound(sortedValues.begin(), sortedValues.end(), relGate);
    const std::size_t n = static_cast<std::size_t>(sortedValues.end() - tail) + 1;
    const auto copyAt =
        static_cast<std::size_t>(std::upper_bound(tail, sortedValues.end(), newest) - tail);
    const auto entry = [&](std::size_t k) { return tail[k < copyAt ? k : k - 1]; };
    const float lower = entry(RangeIndex(n, 10));
    const float upper = entry(RangeIndex(n, 95));
    result = static_cast<float>(double(upper) - lower);
}
