// xSetInputInfo on arbitrary format buffers: chunk headers of any tag and size, sizes running
// past the data, a null data block. A format the plug-in accepts must then serve the rest of
// the negotiation and a short two-pass job.
//
// Input: one byte of choices (frame rate of the parameters, null data block), then the data.

#include "fuzz/FuzzHost.h"
#include "tests/driver/DelayAudioTestAccess.h"

namespace
{

using fuzz::FuzzInput;

constexpr const char* kFrameRates[4] = {"25", "1", "0", "29.97"};

DelayAudio* OpenConfigured(uint8_t choices)
{
    DelayAudio* instance = nullptr;
    FUZZ_CHECK(xOpen(&instance) == PLENIO_STATUS_OK);
    fuzz::JobParameters job;
    job.frameRate = kFrameRates[choices & 3];
    job.layouts[0] = 1; // one mono track: any channel count from 1 serves it
    FUZZ_CHECK(xSetParameter(instance, fuzz::ParameterDocument(job).c_str()) == PLENIO_STATUS_OK);
    return instance;
}

// The output format offered is the input format, which the plug-in confirms.
void AgreeOutput(DelayAudio* instance)
{
    InfoBuffer* offered = nullptr;
    FUZZ_CHECK(xEnumOutputInfo(instance, &offered) == PLENIO_STATUS_OK);
    fuzz::CheckPluginBuffer(*offered);
    FUZZ_CHECK(offered->dataSize == 48);
    const std::vector<uint8_t> bytes(offered->data, offered->data + offered->dataSize);
    offered->release(offered);
    FUZZ_CHECK(xSetOutputInfo(instance, fuzz::HostInfoBuffer(bytes)) == PLENIO_STATUS_OK);
}

// Two passes of a little over two blocks of a loud square wave on every channel.
void RunShortJob(DelayAudio* instance)
{
    DelayAudioTestAccess access{*instance};
    const int32_t channels = access.InputFormat().channelCount;
    const int32_t frames = 2 * access.BlockSize() + 7;
    std::vector<fuzz::HostChannel> unit(static_cast<size_t>(channels));
    for (fuzz::HostChannel& channel : unit)
        for (int32_t i = 0; i < frames; ++i)
            channel.samples.push_back(static_cast<int16_t>(i % 64 < 32 ? 30000 : -30000));

    FUZZ_CHECK(xStartSequenceEx(instance, 0) == PLENIO_STATUS_OK);
    for (int32_t pass = 0; pass < 2; ++pass)
        FUZZ_CHECK(fuzz::RunPass(instance, pass, unit, frames) == pass);
    FUZZ_CHECK(xEndSequence(instance) == PLENIO_STATUS_OK);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Sandbox();
    FuzzInput input(data, size);
    const uint8_t choices = input.Byte();
    const std::vector<uint8_t> format = input.Rest();

    DelayAudio* instance = OpenConfigured(choices);
    const int releasesBefore = fuzz::HostReleases();
    const int32_t status = xSetInputInfo(instance, fuzz::HostInfoBuffer(format, choices & 4));
    FUZZ_CHECK(status == PLENIO_STATUS_OK || status == PLENIO_STATUS_FAILED);
    FUZZ_CHECK(fuzz::HostReleases() == releasesBefore + 1);
    if (status == PLENIO_STATUS_OK)
    {
        AgreeOutput(instance);
        RunShortJob(instance);
    }
    xClose(instance);
    return 0;
}
