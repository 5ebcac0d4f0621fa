#pragma once

#include <utility>

// Holds a record the plug-in is building for the host (an InfoBuffer or a PcmUnit) from its
// allocation until it is handed over. A guard destroyed while it still holds a record whose
// `release` is set calls that function with the record, which frees the record and whatever
// data was stored in it so far; so a failure half-way through building leaks nothing.
//
//     InfoBufferGuard<PcmUnit> unit = NewPcmUnit();
//     NewPcmChannel(*unit.Get(), 0, frames);  // may throw: the guard releases the unit
//     *out = unit.HandOver();                 // the host owns it from here
template <typename Record> class InfoBufferGuard
{
public:
    explicit InfoBufferGuard(Record* record) noexcept : record(record) {}
    InfoBufferGuard(InfoBufferGuard&& other) noexcept : record(other.HandOver()) {}
    InfoBufferGuard(const InfoBufferGuard&) = delete;
    InfoBufferGuard& operator=(const InfoBufferGuard&) = delete;
    InfoBufferGuard& operator=(InfoBufferGuard&&) = delete;

    ~InfoBufferGuard()
    {
        if (record != nullptr && record->release != nullptr)
            record->release(record);
    }

    // The record, for filling; null after HandOver.
    Record* Get() const noexcept { return record; }

    // Gives up the record: the caller owns it from now on.
    Record* HandOver() noexcept { return std::exchange(record, nullptr); }

private:
    Record* record;
};
