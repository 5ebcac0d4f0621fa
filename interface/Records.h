#pragma once

#include "interface/InfoBufferGuard.h"
#include "interface/PlenioInterface.h"

#include <cstdint>

// The plug-in's side of the exchanged records: its identifier, the release functions it
// stores in the records it makes, and the steps that build such a record.
//
// A record the plug-in makes is zero throughout, carries its kind and the plug-in's release
// function, and owns its data: one block for an InfoBuffer, one array per used slot for a
// PcmUnit. The builders hand it out held by a guard, so a failure before the hand-over
// releases what was built.

// The plug-in's fixed identifier, reported in InstanceInformation::pluginId.
inline constexpr uint8_t kPluginId[16] = {0xC1, 0x92, 0x45, 0xEA, 0x93, 0x55, 0x43, 0x1A,
                                          0xBE, 0xA4, 0x63, 0x39, 0xA9, 0x0E, 0x92, 0xA2};

inline constexpr int32_t kInfoBufferKind = 0;
inline constexpr int32_t kPcmUnitKind = 2;

// Frees the data block (when not null), then the record. A null record is ignored. Returns 0.
extern "C" int32_t PLENIO_CALL ReleaseInfoBuffer(InfoBuffer* record);

// Frees the sample array of each of the 64 slots (a null slot frees nothing), then the unit.
// A null unit is ignored. Returns 0.
extern "C" int32_t PLENIO_CALL ReleasePcmUnit(PcmUnit* unit);

// A new InfoBuffer whose data block is a copy of the size bytes at bytes (size 0: an empty
// block, bytes may be null). Throws std::bad_alloc, the guard then having freed the record.
InfoBufferGuard<InfoBuffer> NewInfoBuffer(const void* bytes, uint32_t size);

// A new PcmUnit with no channels and 0 frames; the caller adds channels and sets frameCount.
InfoBufferGuard<PcmUnit> NewPcmUnit();

// Stores a new array of frameCount zero samples in the unit's slot (0 to 63, empty until now)
// with stride 1, and returns it; the unit owns it. Throws std::bad_alloc, leaving the slot
// empty, or std::out_of_range for a slot outside the unit or a taken slot or a negative count.
int16_t* NewPcmChannel(PcmUnit& unit, int slot, int32_t frameCount);
