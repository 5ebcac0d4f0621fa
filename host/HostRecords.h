#pragma once

#include "interface/PlenioInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Releases a record through the function stored in it, as its receiver must.
struct RecordRelease
{
    template <typename Record> void operator()(Record* record) const
    {
        if (record->release != nullptr)
            record->release(record);
    }
};

// A record the host holds: one the plug-in handed out, or one the host made and has not yet
// handed in (release() hands it over).
template <typename Record> using OwnedRecord = std::unique_ptr<Record, RecordRelease>;

// A new InfoBuffer of the host's own, holding a copy of data.
OwnedRecord<InfoBuffer> NewHostInfoBuffer(const std::vector<uint8_t>& data);

// A new PcmUnit of the host's own for up to frames frames of channels channels, interleaved
// in one array: channel c starts at element c of channelData[0] with stride channels.
// frameCount is 0 until the caller sets it.
OwnedRecord<PcmUnit> NewHostPcmUnit(int channels, int64_t frames);

// The text of a buffer the plug-in handed out, up to its first NUL.
std::string BufferText(const InfoBuffer& buffer);
