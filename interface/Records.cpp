/*
 * Allocates the records the plug-in hands to the host, and frees them through the release function
 * stored in each record. NewInfoBuffer and NewPcmUnit zero a record, set its kind and release
 * function, and wrap it in a guard. NewPcmChannel then adds sample arrays one slot at a time.
 */
#include "interface/Records.h"

#include <cstring>
#include <stdexcept>

// The records and their data are allocated here and freed by the release functions, which the
// host calls through the record: the interface's ownership needs the raw new/delete pairs.

int32_t PLENIO_CALL ReleaseInfoBuffer(InfoBuffer* record)
{
    if (record == nullptr)
        return PLENIO_STATUS_OK;
    delete[] record->data;
    delete record;
    return PLENIO_STATUS_OK;
}

int32_t PLENIO_CALL ReleasePcmUnit(PcmUnit* unit)
{
    if (unit == nullptr)
        return PLENIO_STATUS_OK;
    for (int16_t* samples : unit->channelData)
        delete[] samples;
    delete unit;
    return PLENIO_STATUS_OK;
}

InfoBufferGuard<InfoBuffer> NewInfoBuffer(const void* bytes, uint32_t size)
{
    auto* record = new InfoBuffer;
    std::memset(record, 0, sizeof *record);
    record->kind = kInfoBufferKind;
    record->release = ReleaseInfoBuffer;
    // Guarding before the data allocation lets a throwing new[] free the record; the zeroed data
    // pointer makes its delete[] do nothing.
    InfoBufferGuard<InfoBuffer> guard(record);

    record->data = new uint8_t[size];
    record->dataSize = size;
    if (size != 0)
        std::memcpy(record->data, bytes, size);
    return guard;
}

InfoBufferGuard<PcmUnit> NewPcmUnit()
{
    auto* unit = new PcmUnit;
    std::memset(unit, 0, sizeof *unit);
    unit->kind = kPcmUnitKind;
    unit->release = ReleasePcmUnit;
    return InfoBufferGuard<PcmUnit>(unit);
}

int16_t* NewPcmChannel(PcmUnit& unit, int slot, int32_t frameCount)
{
    if (slot < 0 || slot >= PLENIO_PCM_SLOTS || unit.channelData[slot] != nullptr || frameCount < 0)
        throw std::out_of_range("NewPcmChannel: bad slot or frame count");
    // The () zero-fills the samples; a throwing new leaves the slot null, so release skips it.
    unit.channelData[slot] = new int16_t[static_cast<size_t>(frameCount)]();
    unit.channelStride[slot] = 1;
    return unit.channelData[slot];
}
