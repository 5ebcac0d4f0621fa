#include "host/HostRecords.h"

#include <algorithm>
#include <cstring>

// The records are made here and freed by these functions, which the plug-in calls through the
// record once it owns it: that ownership across the interface needs the raw new/delete pairs.
namespace
{

extern "C" int32_t PLENIO_CALL ReleaseHostInfoBuffer(InfoBuffer* record)
{
    delete[] record->data;
    delete record;
    return 0;
}

extern "C" int32_t PLENIO_CALL ReleaseHostPcmUnit(PcmUnit* unit)
{
    delete[] unit->channelData[0]; // the one interleaved array
    delete unit;
    return 0;
}

} // namespace

OwnedRecord<InfoBuffer> NewHostInfoBuffer(const std::vector<uint8_t>& data)
{
    OwnedRecord<InfoBuffer> record(new InfoBuffer{});
    record->release = ReleaseHostInfoBuffer;
    record->data = new uint8_t[std::max<size_t>(data.size(), 1)];
    record->dataSize = static_cast<uint32_t>(data.size());
    std::copy(data.begin(), data.end(), record->data);
    return record;
}

OwnedRecord<PcmUnit> NewHostPcmUnit(int channels, int64_t frames)
{
    OwnedRecord<PcmUnit> unit(new PcmUnit{});
    unit->kind = 2;
    unit->release = ReleaseHostPcmUnit;
    int16_t* samples = new int16_t[static_cast<size_t>(channels) * static_cast<size_t>(frames)];
    for (int c = 0; c < channels; ++c)
    {
        unit->channelData[c] = samples + c;
        unit->channelStride[c] = channels;
    }
    return unit;
}

std::string BufferText(const InfoBuffer& buffer)
{
    if (buffer.data == nullptr)
        return {};
    const char* text = reinterpret_cast<const char*>(buffer.data);
    return std::string(text, strnlen(text, buffer.dataSize));
}
