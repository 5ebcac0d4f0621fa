#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

// What a job's format must keep to: the sample rates that have K-weighting and interpolation
// tables, and the channel slots of a PCM unit.
constexpr int32_t kMaxUnitChannels = 64; // PLENIO_PCM_SLOTS of the interface

inline bool IsSupportedSampleRate(int32_t rate)
{
    static constexpr int32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}
