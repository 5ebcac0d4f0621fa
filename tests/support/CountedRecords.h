#pragma once

#include "interface/PlenioInterface.h"

#include <cstdint>
#include <vector>

// How often the plug-in released the records the tests handed in.
struct HandedInReleases
{
    int infoBuffers = 0;
    int pcmUnits = 0;
};
HandedInReleases& Releases();

// A format buffer of the tests' own whose release is counted; the plug-in takes it over.
InfoBuffer* CountedInfoBuffer(const std::vector<uint8_t>& data);

// A unit of the tests' own, one array per channel at stride 1, whose release is counted.
PcmUnit* CountedPcmUnit(const std::vector<std::vector<int16_t>>& channels);
