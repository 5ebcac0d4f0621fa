/*
 * Makes the format buffers and sample units the tests hand to the plug-in, and counts both how
 * many were made and how many the plug-in released through the record's own release function, all
 * in one shared HandedInReleases, so tests can compare the two.
 */
#include "tests/support/CountedRecords.h"

#include <algorithm>

namespace
{

extern "C" int32_t PLENIO_CALL ReleaseCountedInfoBuffer(InfoBuffer* record)
{
    ++Releases().infoBuffers;
    delete[] record->data;
    delete record;
    return 0;
}

extern "C" int32_t PLENIO_CALL ReleaseCountedPcmUnit(PcmUnit* unit)
{
    ++Releases().pcmUnits;
    // Every slot is freed; unused slots hold null, for which delete[] does nothing.
    for (int16_t* samples : unit->channelData)
        delete[] samples;
    delete unit;
    return 0;
}

} // namespace

HandedInReleases& Releases()
{
    static HandedInReleases releases;
    return releases;
}

// The tests' records are freed by the release functions above, which the plug-in calls
// through the record: the interface's ownership needs the raw new/delete pairs.
InfoBuffer* CountedInfoBuffer(const std::vector<uint8_t>& data)
{
    ++Releases().infoBuffersMade;
    auto* record = new InfoBuffer{};
    record->release = ReleaseCountedInfoBuffer;
    // One spare element keeps the array non-null even for empty data.
    record->data = new uint8_t[data.size() + 1];
    std::copy(data.begin(), data.end(), record->data);
    record->dataSize = static_cast<uint32_t>(data.size());
    return record;
}

PcmUnit* CountedPcmUnit(const std::vector<std::vector<int16_t>>& channels)
{
    ++Releases().pcmUnitsMade;
    auto* unit = new PcmUnit{};
    unit->kind = 2;
    unit->release = ReleaseCountedPcmUnit;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        unit->channelData[c] = new int16_t[channels[c].size() + 1];
        std::copy(channels[c].begin(), channels[c].end(), unit->channelData[c]);
        unit->channelStride[c] = 1;
    }
    // The frame count comes from the first channel alone; no channels give 0.
    unit->frameCount = channels.empty() ? 0 : static_cast<int32_t>(channels[0].size());
    return unit;
}
