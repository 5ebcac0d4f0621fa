/*
 * Host-side helpers that drive the plug-in through its exported functions and throw
 * std::runtime_error at the first status other than PLENIO_STATUS_OK or at the first malformed
 * fetched unit. RunJob sets the parameters, negotiates formats and starts the sequence. It then
 * runs each pass over the same programme and ends the sequence. RunPass delivers units made by
 * CountedPcmUnit and fetches after each delivery that reports output ready. Tones, Slice and
 * UnitsOf build and cut the programmes these jobs play.
 */
#include "tests/support/PluginJob.h"

#include "tests/support/CountedRecords.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace
{

// Writes little-endian: 0x01020304 becomes the bytes 04 03 02 01 from offset on.
void PutInt32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Check(int32_t status, const char* exportName)
{
    if (status != PLENIO_STATUS_OK)
        throw std::runtime_error(std::string(exportName) + " returned " + std::to_string(status));
}

void Require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error("xFetchPcmUnit: " + what);
}

// Appends a fetched unit's samples after checking its shape, and releases it.
void TakeUnit(PcmUnit* unit, size_t channelCount, Channels& output)
{
    Require(unit != nullptr, "no unit");
    Require(unit->release != nullptr, "a unit without its release function");
    // The release guard is set up only after the two checks that make release callable; from here
    // on, a throwing Require still releases the unit as the stack unwinds.
    struct Release
    {
        PcmUnit* unit;
        ~Release() { unit->release(unit); }
    } release{unit};
    Require(unit->kind == 2, "a unit of kind " + std::to_string(unit->kind));
    Require(unit->frameCount >= 0, "a negative frame count");
    for (size_t c = 0; c < PLENIO_PCM_SLOTS; ++c)
    {
        const bool used = c < channelCount;
        Require(unit->channelStride[c] == (used ? 1 : 0), "stride of slot " + std::to_string(c));
        Require((unit->channelData[c] != nullptr) == (used && unit->frameCount > 0),
                "samples of slot " + std::to_string(c));
        if (used && unit->frameCount > 0)
            output[c].insert(output[c].end(), unit->channelData[c],
                             unit->channelData[c] + unit->frameCount);
    }
}

} // namespace

std::vector<uint8_t> PcmFormatChunk(int32_t sampleRate, int32_t channels)
{
    // An 8-byte header (tag, then body length 40) followed by a 40-byte body; the body's fields
    // sit at body offsets 4, 8, 12 and 16, and every other byte stays zero.
    std::vector<uint8_t> chunk(48, 0);
    PutInt32(chunk, 0, 0x4C50434D); // 'LPCM'
    PutInt32(chunk, 4, 40);
    PutInt32(chunk, 8 + 4, static_cast<uint32_t>(sampleRate));
    PutInt32(chunk, 8 + 8, static_cast<uint32_t>(channels));
    PutInt32(chunk, 8 + 12, 16);
    PutInt32(chunk, 8 + 16, 2);
    return chunk;
}

std::string ParameterXml(int passes, int layoutCode, const std::filesystem::path& logFolder,
                         const std::string& entryName, double targetLoudness)
{
    std::ostringstream xml;
    // Fixed notation with one decimal writes each double, so a target of -23 appears as -23.0.
    xml << std::fixed << std::setprecision(1);
    xml << "<parameter><audio><numberOfPasses>" << passes
        << "</numberOfPasses><numberOfGroups>1</numberOfGroups><firstGroupChannelsFormat>"
        << layoutCode << "</firstGroupChannelsFormat></audio>"
        << "<normalization><normalisationMode>0</normalisationMode><Loudness>" << targetLoudness
        << "</Loudness><ShortTermLoudness>-20.0</ShortTermLoudness><MaxTP>" << kJobMaxTruePeak
        << "</MaxTP>"
        << "</normalization><logging><logPath>" << logFolder.string() << "</logPath>"
        << "<logFileName>plugin</logFileName><logEntryName>" << entryName
        << "</logEntryName><frameRate>25</frameRate></logging></parameter>";
    return xml.str();
}

std::string LogText(const std::filesystem::path& logFolder)
{
    // The name matches logFileName plugin in ParameterXml; a missing file yields an empty string.
    std::ifstream file(logFolder / "plugin.csv", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Channels Slice(const Channels& channels, size_t first, size_t count)
{
    Channels slice;
    for (const std::vector<int16_t>& samples : channels)
        slice.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(first),
                           samples.begin() + static_cast<std::ptrdiff_t>(first + count));
    return slice;
}

void NegotiateFormats(const PluginExports& x, DelayAudio* instance, int32_t sampleRate,
                      int32_t channels)
{
    InfoBuffer* proposal = nullptr;
    Check(x.xEnumInputInfo(instance, &proposal), "xEnumInputInfo");
    // The proposal is released unread; the format set next is built here.
    proposal->release(proposal);

    const std::vector<uint8_t> format = PcmFormatChunk(sampleRate, channels);
    Check(x.xSetInputInfo(instance, CountedInfoBuffer(format)), "xSetInputInfo");
    InfoBuffer* output = nullptr;
    Check(x.xEnumOutputInfo(instance, &output), "xEnumOutputInfo");
    const std::vector<uint8_t> offered(output->data, output->data + output->dataSize);
    output->release(output);
    // The byte-for-byte comparison requires the plug-in to offer the input format unchanged as its
    // output.
    if (offered != format)
        throw std::runtime_error("xEnumOutputInfo offers a format other than the input's");
    Check(x.xSetOutputInfo(instance, CountedInfoBuffer(offered)), "xSetOutputInfo");
}

PassOutcome RunPass(const PluginExports& x, DelayAudio* instance, int32_t pass,
                    const Channels& programme, size_t unitFrames,
                    const std::function<void()>& beforeEnd)
{
    PassOutcome outcome{Channels(programme.size()), {}};
    Check(x.xStartPassEx(instance, &pass), "xStartPassEx");
    const size_t frames = programme[0].size();
    for (size_t first = 0; first < frames; first += unitFrames)
    {
        const Channels unit = Slice(programme, first, std::min(unitFrames, frames - first));
        // -1 is recorded as is when a delivery leaves the flag unwritten, so readyFlags shows it.
        int32_t ready = -1;
        Check(x.xDeliverPcmUnit(instance, 0, CountedPcmUnit(unit), &ready), "xDeliverPcmUnit");
        outcome.readyFlags.push_back(ready);
        if (ready == 0)
            continue;
        PcmUnit* fetched = nullptr;
        int32_t more = -1;
        Check(x.xFetchPcmUnit(instance, 0, &fetched, &more), "xFetchPcmUnit");
        TakeUnit(fetched, programme.size(), outcome.output);
        // more is checked only after TakeUnit has appended and released the unit.
        Require(more == 0, "more output reported after a fetch of all of it");
    }
    // The hook runs after the last delivery and before xEndPass, while the pass is still open.
    if (beforeEnd)
        beforeEnd();
    Check(x.xEndPass(instance), "xEndPass");
    return outcome;
}

Channels RunJob(const PluginExports& x, DelayAudio* instance, const std::string& parameterXml,
                int32_t sampleRate, const Channels& programme, int passes)
{
    Check(x.xSetParameter(instance, parameterXml.c_str()), "xSetParameter");
    NegotiateFormats(x, instance, sampleRate, static_cast<int32_t>(programme.size()));
    Check(x.xStartSequenceEx(instance, 0), "xStartSequenceEx");
    Channels output;
    for (int32_t pass = 0; pass < passes; ++pass)
        output = RunPass(x, instance, pass, programme).output;
    Check(x.xEndSequence(instance), "xEndSequence");
    return output;
}

Channels Tones(const std::vector<double>& amplitudes, size_t frames)
{
    Channels channels;
    for (double amplitude : amplitudes)
    {
        std::vector<int16_t> samples(frames);
        for (size_t i = 0; i < frames; ++i)
            samples[i] = static_cast<int16_t>(
                std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * 997.0 * i / kJobRate)));
        channels.push_back(samples);
    }
    return channels;
}

size_t UnitsOf(const Channels& programme)
{
    // Rounds up: 2.5 units' worth of frames counts as 3, and an empty first channel as 0.
    return (programme[0].size() + kJobUnitFrames - 1) / kJobUnitFrames;
}
