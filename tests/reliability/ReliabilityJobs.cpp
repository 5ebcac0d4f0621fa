/*
 * Checks with gtest expectations instead of throwing, so a test that provokes failures keeps
 * running and reads the status. NegotiateFormats and RunPass return the first status other than
 * PLENIO_STATUS_OK and check that the failed call handed nothing out. TakeUnit drains each fetched
 * unit into the caller's channels and releases it.
 */
#include "tests/reliability/ReliabilityJobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

void TakeUnit(PcmUnit* unit, size_t channelCount, Channels& output)
{
    // ASSERT failures end only this function, not the test, so the caller goes on; the EXPECT
    // checks below still let the samples be appended and the unit released.
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->kind, 2);
    ASSERT_NE(unit->release, nullptr);
    ASSERT_GE(unit->frameCount, 0);
    for (size_t c = 0; c < PLENIO_PCM_SLOTS; ++c)
    {
        const bool used = c < channelCount;
        EXPECT_EQ(unit->channelStride[c], used ? 1 : 0) << "slot " << c;
        EXPECT_EQ(unit->channelData[c] != nullptr, used && unit->frameCount > 0) << "slot " << c;
        if (used && unit->frameCount > 0)
            output[c].insert(output[c].end(), unit->channelData[c],
                             unit->channelData[c] + unit->frameCount);
    }
    unit->release(unit);
}

int32_t NegotiateFormats(const PluginExports& x, DelayAudio* instance, int32_t channels)
{
    InfoBuffer* proposal = nullptr;
    if (const int32_t status = x.xEnumInputInfo(instance, &proposal); status != PLENIO_STATUS_OK)
    {
        EXPECT_EQ(proposal, nullptr) << "a failed call hands out nothing";
        return status;
    }
    // The proposal is only checked for its size and released unseen; the format set next is built
    // here.
    EXPECT_EQ(proposal->dataSize, 120u);
    proposal->release(proposal);

    const std::vector<uint8_t> format = PcmFormatChunk(kJobRate, channels);
    if (const int32_t status = x.xSetInputInfo(instance, CountedInfoBuffer(format));
        status != PLENIO_STATUS_OK)
        return status;
    InfoBuffer* output = nullptr;
    if (const int32_t status = x.xEnumOutputInfo(instance, &output); status != PLENIO_STATUS_OK)
    {
        EXPECT_EQ(output, nullptr) << "a failed call hands out nothing";
        return status;
    }
    // The offer is copied before the release, since its bytes belong to the buffer; that copy is
    // handed back to confirm it.
    const std::vector<uint8_t> offered(output->data, output->data + output->dataSize);
    output->release(output);
    EXPECT_EQ(offered, format);
    return x.xSetOutputInfo(instance, CountedInfoBuffer(offered));
}

int32_t RunPass(const PluginExports& x, DelayAudio* instance, int32_t pass,
                const Channels& programme, int32_t expectReady, Channels& output)
{
    if (const int32_t status = x.xStartPassEx(instance, &pass); status != PLENIO_STATUS_OK)
        return status;
    const size_t frames = programme[0].size();
    for (size_t first = 0; first < frames; first += kJobUnitFrames)
    {
        // The last unit carries what is left: with 2.5 units' worth of frames the third holds half
        // of kJobUnitFrames.
        const Channels unit = Slice(programme, first, std::min(kJobUnitFrames, frames - first));
        // Starting at -1 makes a delivery that leaves the flag unwritten fail the expectation
        // instead of passing as 0.
        int32_t ready = -1;
        if (const int32_t status = x.xDeliverPcmUnit(instance, 0, CountedPcmUnit(unit), &ready);
            status != PLENIO_STATUS_OK)
            return status;
        EXPECT_EQ(ready, expectReady) << "pass " << pass << ", frame " << first;
        if (ready == 0)
            continue;
        PcmUnit* fetched = nullptr;
        int32_t more = -1;
        if (const int32_t status = x.xFetchPcmUnit(instance, 0, &fetched, &more);
            status != PLENIO_STATUS_OK)
        {
            EXPECT_TRUE(fetched == nullptr && more == -1) << "a failed call hands out nothing";
            return status;
        }
        EXPECT_EQ(more, 0);
        TakeUnit(fetched, programme.size(), output);
    }
    return x.xEndPass(instance);
}
