// xSetParameter on arbitrary documents (the corpus starts from valid ones). A document the
// plug-in accepts then drives a two-pass job long enough for the meters to report, so any
// targets, modes, pass counts and layouts it sets reach the gain decision and the audio path.
// The job's log settings are pointed into the sandbox first (see fuzz::LogFolder); the entry
// name stays the document's.

#include "fuzz/FuzzHost.h"
#include "tests/driver/DelayAudioTestAccess.h"

#include <cmath>
#include <map>
#include <string>

namespace
{

constexpr int32_t kRate = 48000;
constexpr int32_t kFrames = 21000; // past the first 400 ms window

// The channels up to the last one a track covers, made once per channel count; the tones of the
// tracks differ in level so that gains and limiting differ too.
const std::vector<fuzz::HostChannel>& Programme(int32_t channels)
{
    static std::map<int32_t, std::vector<fuzz::HostChannel>> made;
    std::vector<fuzz::HostChannel>& unit = made[channels];
    if (!unit.empty())
        return unit;
    unit.resize(static_cast<size_t>(channels));
    for (size_t c = 0; c < unit.size(); ++c)
    {
        const double amplitude = 32767.0 / double(c + 1);
        for (int32_t i = 0; i < kFrames; ++i)
            unit[c].samples.push_back(
                static_cast<int16_t>(amplitude * std::sin(0.13 * double(i) * double(c + 1))));
    }
    return unit;
}

void RunJob(DelayAudio* instance)
{
    DelayAudioTestAccess access{*instance};
    access.SetLogSettings(fuzz::LogFolder(), "fuzz-parameter", access.LogEntryName());
    int32_t channels = 1;
    for (int32_t c = 0; c < DelayAudio::kMappedChannels; ++c)
    {
        int32_t position = 0;
        int32_t track = 0;
        if (instance->LookupChannel(c, &position, &track))
            channels = c + 1;
    }
    if (xSetInputInfo(instance, fuzz::HostInfoBuffer(fuzz::FormatChunks(kRate, channels))) !=
        PLENIO_STATUS_OK)
        return; // a frame rate the time codes cannot serve
    const int32_t started = xStartSequenceEx(instance, 0);
    FUZZ_CHECK(started == PLENIO_STATUS_OK || started == PLENIO_STATUS_FAILED);
    if (started != PLENIO_STATUS_OK)
        return;
    const std::vector<fuzz::HostChannel>& programme = Programme(channels);
    for (int32_t pass = 0; pass < 2; ++pass)
        fuzz::RunPass(instance, pass, programme, kFrames);
    FUZZ_CHECK(xEndSequence(instance) == PLENIO_STATUS_OK);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Sandbox();
    const std::string document(reinterpret_cast<const char*>(data), size);

    DelayAudio* instance = nullptr;
    FUZZ_CHECK(xOpen(&instance) == PLENIO_STATUS_OK);
    const int32_t status = xSetParameter(instance, document.c_str());
    FUZZ_CHECK(status == PLENIO_STATUS_OK || status == PLENIO_STATUS_FAILED ||
               status == PLENIO_STATUS_BAD_PARAMETER);
    if (status == PLENIO_STATUS_OK)
        RunJob(instance);
    xClose(instance);
    return 0;
}
