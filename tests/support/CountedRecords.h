#pragma once

#include "interface/PlenioInterface.h"

#include <atomic>
#include <cstdint>
#include <vector>

// How often the plug-in released the records the tests handed in, and how many the tests
// made; instances on several threads may release at once.
struct HandedInReleases
{
    std::atomic<int> infoBuffers{0};
    std::atomic<int> pcmUnits{0};
    std::atomic<int> infoBuffersMade{0};
    std::atomic<int> pcmUnitsMade{0};

    HandedInReleases() = default;
    HandedInReleases& operator=(const HandedInReleases& other)
    {
        infoBuffers = other.infoBuffers.load();
        pcmUnits = other.pcmUnits.load();
        infoBuffersMade = other.infoBuffersMade.load();
        pcmUnitsMade = other.pcmUnitsMade.load();
        return *this;
    }
};
HandedInReleases& Releases();

// A format buffer of the tests' own whose release is counted; the plug-in takes it over.
InfoBuffer* CountedInfoBuffer(const std::vector<uint8_t>& data);

// A unit of the tests' own, one array per channel at stride 1, whose release is counted.
PcmUnit* CountedPcmUnit(const std::vector<std::vector<int16_t>>& channels);
