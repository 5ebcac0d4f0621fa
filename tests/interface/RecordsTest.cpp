#include "interface/Records.h"
#include "interface/InfoBufferGuard.h"
#include "interface/Status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace
{

// The host copies and frees these records through plain C; the header's layout checks hold
// only for records that C sees the same way.
static_assert(std::is_standard_layout_v<InfoBuffer> && std::is_trivial_v<InfoBuffer>);
static_assert(std::is_standard_layout_v<PcmUnit> && std::is_trivial_v<PcmUnit>);
static_assert(std::is_standard_layout_v<InstanceInformation> &&
              std::is_trivial_v<InstanceInformation>);
static_assert(sizeof kPluginId == sizeof InstanceInformation::pluginId);

// A host-side record whose release only counts its calls.
int releaseCalls = 0;
int32_t PLENIO_CALL CountRelease(InfoBuffer*)
{
    ++releaseCalls;
    return 0;
}

bool AllZero(const uint8_t* bytes, size_t n)
{
    return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
}

TEST(InfoBufferGuard, ReleasesOnlyWhatItStillHolds)
{
    InfoBuffer record{};
    record.release = CountRelease;

    releaseCalls = 0;
    {
        InfoBufferGuard<InfoBuffer> guard(&record);
        EXPECT_EQ(guard.Get(), &record);
    }
    EXPECT_EQ(releaseCalls, 1);

    releaseCalls = 0;
    {
        InfoBufferGuard<InfoBuffer> guard(&record);
        EXPECT_EQ(guard.HandOver(), &record);
        EXPECT_EQ(guard.Get(), nullptr);
    }
    EXPECT_EQ(releaseCalls, 0);

    releaseCalls = 0;
    {
        InfoBufferGuard<InfoBuffer> first(&record);
        InfoBufferGuard<InfoBuffer> second(std::move(first)); // one owner, one release
    }
    EXPECT_EQ(releaseCalls, 1);

    record.release = nullptr; // not yet set: nothing to call
    InfoBufferGuard<InfoBuffer> unset(&record);
}

TEST(Records, NewInfoBufferCopiesTheBlockIntoAZeroedRecord)
{
    const char text[] = "abc";
    InfoBufferGuard<InfoBuffer> guard = NewInfoBuffer(text, sizeof text);
    const InfoBuffer* record = guard.Get();
    EXPECT_EQ(record->kind, 0);
    EXPECT_EQ(record->release, &ReleaseInfoBuffer);
    EXPECT_TRUE(AllZero(record->reserved1, sizeof record->reserved1));
    EXPECT_TRUE(AllZero(record->reserved2, sizeof record->reserved2));
    ASSERT_EQ(record->dataSize, 4u);
    EXPECT_EQ(std::memcmp(record->data, "abc", 4), 0);

    InfoBufferGuard<InfoBuffer> empty = NewInfoBuffer(nullptr, 0);
    EXPECT_EQ(empty.Get()->dataSize, 0u);
}

TEST(Records, NewPcmUnitStartsEmptyAndChannelsAreZeroedWithStrideOne)
{
    InfoBufferGuard<PcmUnit> guard = NewPcmUnit();
    PcmUnit& unit = *guard.Get();
    EXPECT_EQ(unit.kind, 2);
    EXPECT_EQ(unit.release, &ReleasePcmUnit);
    EXPECT_EQ(unit.frameCount, 0);
    EXPECT_TRUE(AllZero(unit.reserved1, sizeof unit.reserved1));
    EXPECT_TRUE(AllZero(unit.reserved2, sizeof unit.reserved2));
    for (int c = 0; c < PLENIO_PCM_SLOTS; ++c)
    {
        EXPECT_EQ(unit.channelData[c], nullptr);
        EXPECT_EQ(unit.channelStride[c], 0);
    }

    const int16_t* samples = NewPcmChannel(unit, 3, 5);
    EXPECT_EQ(unit.channelData[3], samples);
    EXPECT_EQ(unit.channelStride[3], 1);
    EXPECT_EQ(std::vector<int16_t>(samples, samples + 5), std::vector<int16_t>(5, 0));
    EXPECT_NE(NewPcmChannel(unit, 63, 0), nullptr);

    struct Bad
    {
        int slot;
        int32_t frames;
    };
    for (const Bad& bad : {Bad{-1, 1}, Bad{64, 1}, Bad{3, 1}, Bad{4, -1}})
        EXPECT_THROW(NewPcmChannel(unit, bad.slot, bad.frames), std::out_of_range) << bad.slot;
}

TEST(Records, ReleasePcmUnitFreesTheUsedSlotsAndSkipsNullOnes)
{
    // The sanitizer build checks that every array is freed once and nothing else is touched.
    auto* unit = NewPcmUnit().HandOver();
    NewPcmChannel(*unit, 0, 4);
    NewPcmChannel(*unit, 2, 4);
    NewPcmChannel(*unit, 63, 1);
    EXPECT_EQ(unit->release(unit), 0);
}

TEST(Records, ReleaseInfoBufferWithNullDataFreesTheRecordAlone)
{
    auto* record = new InfoBuffer{}; // freed by ReleaseInfoBuffer
    record->release = ReleaseInfoBuffer;
    EXPECT_EQ(record->release(record), 0);
    EXPECT_EQ(ReleaseInfoBuffer(nullptr), 0);
    EXPECT_EQ(ReleasePcmUnit(nullptr), 0);
}

// Builds a unit the way a fetch does; memory runs out before the array of channel failAt.
void BuildUnit(PcmUnit** out, int channels, int failAt)
{
    InfoBufferGuard<PcmUnit> guard = NewPcmUnit();
    for (int c = 0; c < channels; ++c)
    {
        if (c == failAt)
            throw std::bad_alloc();
        NewPcmChannel(*guard.Get(), c, 16);
    }
    guard.Get()->frameCount = 16;
    *out = guard.HandOver();
}

TEST(Records, AFailureWhileBuildingFreesThePartlyBuiltUnitAndStoresNothing)
{
    PcmUnit* const earlier = reinterpret_cast<PcmUnit*>(0x1234); // never dereferenced
    PcmUnit* out = earlier;
    // The sanitizer build shows the two arrays built and the unit freed by the guard.
    EXPECT_EQ(RunGuarded([&] { BuildUnit(&out, 3, 2); }), PLENIO_STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(out, earlier);

    EXPECT_EQ(RunGuarded([&] { BuildUnit(&out, 3, -1); }), PLENIO_STATUS_OK);
    ASSERT_NE(out, earlier);
    EXPECT_EQ(out->frameCount, 16);
    out->release(out);
}

} // namespace
