/*
 * Implements the host side shared by the fuzz targets. It provides a byte reader over the fuzz
 * input, builders of host-owned InfoBuffer and PcmUnit records whose release functions bump one
 * process-wide counter, shape checks for records the plug-in returns, writers of parameter
 * documents and format chunks, and a driver for one pass. Sandbox creates the temporary folder,
 * points HOME at it, registers its removal and silences the framework logger; LogFolder calls it
 * first. Every broken expectation ends in CheckFailed, which aborts.
 */
#include "fuzz/FuzzHost.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fuzz
{
namespace
{

// The framework's default logger writes to stderr; the traces of the format negotiation are
// of no use here.
class SilentLogger : public juce::Logger
{
    void logMessage(const juce::String&) override {}
};

// Shared by both release functions; callers compare HostReleases before and after a call to count
// releases.
std::atomic<int> releases{0};

// A host unit and the blocks behind its slots. The unit comes first, so the release function
// finds the whole from the unit's address.
struct HostUnit
{
    PcmUnit unit;
    std::vector<std::unique_ptr<int16_t[]>> blocks;
};

// Host records hold raw pointers to storage the host allocated: the interface's ownership
// needs the new/delete pairs here.
extern "C" int32_t PLENIO_CALL ReleaseHostInfoBuffer(InfoBuffer* record)
{
    // data is null for a buffer made with nullData, and delete[] of null does nothing.
    ++releases;
    delete[] record->data;
    delete record;
    return 0;
}

extern "C" int32_t PLENIO_CALL ReleaseHostPcmUnit(PcmUnit* unit)
{
    ++releases;
    // This cast works because unit is HostUnit's first member and HostPcmUnit handed out
    // &host->unit. Deleting the whole object also frees the sample blocks.
    delete reinterpret_cast<HostUnit*>(unit);
    return 0;
}

// Writes little-endian, e.g. the value 64 at offset 4 puts 40 00 00 00 into bytes 4 to 7. There is
// no bounds check, so offset + 4 must not exceed bytes.size().
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Never dereferenced: a slot the plug-in must not read.
int16_t* const kPoison = reinterpret_cast<int16_t*>(uintptr_t{0x10});

} // namespace

void CheckFailed(const char* condition, const char* file, int line)
{
    // Prints the failed condition before aborting, so the crash report names it.
    std::fprintf(stderr, "FUZZ_CHECK failed: %s at %s:%d\n", condition, file, line);
    std::abort();
}

namespace
{
// Plain storage, so that it outlives the handler that removes the folder at exit.
char sandboxPath[4096];
} // namespace

const std::string& Sandbox()
{
    static const std::string path = []
    {
        // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's
        // writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "plenio-fuzz-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr)
            CheckFailed("mkdtemp", __FILE__, __LINE__);
        setenv("HOME", pattern.c_str(), 1);
        std::snprintf(sandboxPath, sizeof sandboxPath, "%s", pattern.c_str());
        // Registered before the logger exists, so it runs after the logger's last flush.
        std::atexit(
            []
            {
                // The error_code overload keeps a failed removal from throwing during exit.
                std::error_code ignored;
                std::filesystem::remove_all(sandboxPath, ignored);
            });
        static SilentLogger silent;
        juce::Logger::setCurrentLogger(&silent);
        return pattern;
    }();
    return path;
}

const std::string& LogFolder()
{
    static const std::string folder = []
    {
        const std::string blocked = Sandbox() + "/blocked";
        // The temporary stream writes and closes by the end of this statement.
        std::ofstream(blocked) << "a file where the log folder would be\n";
        return blocked;
    }();
    return folder;
}

bool IsStatus(int32_t status)
{
    return status == PLENIO_STATUS_OK || status == PLENIO_STATUS_OUT_OF_MEMORY ||
           status == PLENIO_STATUS_FAILED || status == PLENIO_STATUS_BAD_PARAMETER;
}

uint8_t FuzzInput::Byte()
{
    // Past the end, it returns 0 without moving position, so position never exceeds size.
    return position < size ? data[position++] : 0;
}

uint16_t FuzzInput::U16()
{
    // Low byte first: the bytes 34 12 give 0x1234.
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
}

int32_t FuzzInput::I32()
{
    const uint32_t low = U16();
    // Two U16 reads, low half first: the bytes 01 00 00 80 give 0x80000001, i.e. -2147483647.
    return static_cast<int32_t>(low | uint32_t{U16()} << 16);
}

std::vector<uint8_t> FuzzInput::Rest()
{
    std::vector<uint8_t> rest(data + std::min(position, size), data + size);
    position = size;
    return rest;
}

int HostReleases()
{
    return releases.load();
}

InfoBuffer* HostInfoBuffer(const std::vector<uint8_t>& bytes, bool nullData)
{
    // Host buffers carry kind 1, while plug-in buffers must carry kind 0.
    auto* record = new InfoBuffer{};
    record->kind = 1;
    record->release = ReleaseHostInfoBuffer;
    record->dataSize = static_cast<uint32_t>(bytes.size());
    if (!nullData)
    {
        // For empty bytes, new[] still returns a non-null block of zero length.
        record->data = new uint8_t[bytes.size()];
        std::copy(bytes.begin(), bytes.end(), record->data);
    }
    return record;
}

PcmUnit* HostPcmUnit(const std::vector<HostChannel>& channels, int32_t frameCount)
{
    auto host = std::make_unique<HostUnit>();
    PcmUnit& unit = host->unit;
    unit = PcmUnit{};
    unit.kind = 7;
    unit.release = ReleaseHostPcmUnit;
    unit.frameCount = frameCount;
    for (size_t c = 0; c < PLENIO_PCM_SLOTS; ++c)
    {
        // Slots beyond channels keep this poison pointer and stride 1.
        unit.channelData[c] = kPoison;
        unit.channelStride[c] = 1;
    }
    for (size_t c = 0; c < channels.size() && c < PLENIO_PCM_SLOTS; ++c)
    {
        const HostChannel& channel = channels[c];
        // The stride is recorded even for an absent slot.
        unit.channelStride[c] = channel.stride;
        if (!channel.present)
        {
            unit.channelData[c] = nullptr;
            continue;
        }
        const size_t step = static_cast<size_t>(std::abs(int64_t{channel.stride}));
        // For example, 4 frames at stride -3 give step 3 and span 10, with first at block[9], so
        // the frames land at 9, 6, 3 and 0. At stride 0 the span is 1 and every frame writes the
        // same sample. With 0 frames the span is 0.
        const size_t span = frameCount == 0 ? 0 : (size_t(frameCount) - 1) * step + 1;
        auto block = std::make_unique<int16_t[]>(span);
        int16_t* first = channel.stride < 0 && span > 0 ? block.get() + span - 1 : block.get();
        for (int32_t i = 0; i < frameCount; ++i)
            first[std::ptrdiff_t(i) * channel.stride] = channel.samples[size_t(i)];
        unit.channelData[c] = first;
        host->blocks.push_back(std::move(block));
    }
    // Ownership passes to the unit, and ReleaseHostPcmUnit later deletes the whole HostUnit.
    return &host.release()->unit;
}

void CheckPluginUnit(const PcmUnit& unit, int32_t channelCount)
{
    FUZZ_CHECK(unit.kind == 2);
    FUZZ_CHECK(unit.release != nullptr);
    FUZZ_CHECK(unit.frameCount >= 0);
    // Every slot is checked, not just the first channelCount.
    for (int32_t c = 0; c < PLENIO_PCM_SLOTS; ++c)
    {
        if (c < channelCount)
        {
            FUZZ_CHECK(unit.channelStride[c] == 1);
            FUZZ_CHECK(unit.channelData[c] != nullptr);
        }
        else
        {
            FUZZ_CHECK(unit.channelStride[c] == 0);
            FUZZ_CHECK(unit.channelData[c] == nullptr);
        }
    }
}

void CheckPluginBuffer(const InfoBuffer& buffer)
{
    FUZZ_CHECK(buffer.kind == 0);
    FUZZ_CHECK(buffer.release != nullptr);
    // A null data pointer passes only together with a dataSize of 0.
    FUZZ_CHECK(buffer.data != nullptr || buffer.dataSize == 0);
}

std::string ParameterDocument(const JobParameters& job)
{
    static const char* const kGroupKeys[4] = {
        "firstGroupChannelsFormat", "secondGroupChannelsFormat", "thirdGroupChannelsFormat",
        "fourthGroupChannelsFormat"};
    std::ostringstream xml;
    // Values are inserted without escaping, so strings such as "nan" or "1e9" reach the plug-in
    // verbatim. ShortTermLoudness and MaxTP are fixed.
    xml << "<parameter><audio><numberOfPasses>" << job.passes << "</numberOfPasses>"
        << "<numberOfGroups>" << job.groups << "</numberOfGroups>";
    // All four group keys are written, whatever job.groups says.
    for (int g = 0; g < 4; ++g)
        xml << "<" << kGroupKeys[g] << ">" << job.layouts[g] << "</" << kGroupKeys[g] << ">";
    xml << "</audio><normalization><normalisationMode>" << job.mode << "</normalisationMode>"
        << "<Loudness>" << job.loudness << "</Loudness>"
        << "<ShortTermLoudness>-20.0</ShortTermLoudness><MaxTP>-1.0</MaxTP></normalization>"
        << "<logging><logPath>" << LogFolder() << "</logPath><logFileName>fuzz</logFileName>"
        << "<logEntryName>job</logEntryName><frameRate>" << job.frameRate
        << "</frameRate></logging></parameter>";
    return xml.str();
}

std::vector<uint8_t> FormatChunks(int32_t sampleRate, int32_t channels, bool withVideo,
                                  uint32_t rateNumerator, uint32_t rateDenominator)
{
    std::vector<uint8_t> bytes;
    if (withVideo)
    {
        // Each chunk is a 4-byte tag, a 4-byte length and a payload. Here that is 8 + 64 bytes,
        // with the numerator at payload offset 20 and the denominator at 24.
        bytes.assign(72, 0);
        PutU32(bytes, 0, 0x56494445); // 'VIDE'
        PutU32(bytes, 4, 64);
        PutU32(bytes, 8 + 20, rateNumerator);
        PutU32(bytes, 8 + 24, rateDenominator);
    }
    // pcm is 0, or 72 after a video chunk, so the total is 48 or 120 bytes.
    const size_t pcm = bytes.size();
    bytes.resize(pcm + 48, 0);
    PutU32(bytes, pcm, 0x4C50434D); // 'LPCM'
    PutU32(bytes, pcm + 4, 40);
    PutU32(bytes, pcm + 8 + 4, static_cast<uint32_t>(sampleRate));
    PutU32(bytes, pcm + 8 + 8, static_cast<uint32_t>(channels));
    PutU32(bytes, pcm + 8 + 12, 16);
    PutU32(bytes, pcm + 8 + 16, 2);
    return bytes;
}

int32_t RunPass(DelayAudio* instance, int32_t pass, const std::vector<HostChannel>& unit,
                int32_t frames)
{
    // xStartPassEx takes the index by pointer, which is why pass is a copy.
    FUZZ_CHECK(xStartPassEx(instance, &pass) == PLENIO_STATUS_OK);
    // Preset to -1, so a flag the plug-in never wrote stays visible.
    int32_t ready = -1;
    FUZZ_CHECK(xDeliverPcmUnit(instance, 0, HostPcmUnit(unit, frames), &ready) == PLENIO_STATUS_OK);
    if (ready == 1)
    {
        PcmUnit* fetched = nullptr;
        int32_t more = -1;
        FUZZ_CHECK(xFetchPcmUnit(instance, 0, &fetched, &more) == PLENIO_STATUS_OK);
        // The fetched unit must have one slot per delivered channel.
        CheckPluginUnit(*fetched, static_cast<int32_t>(unit.size()));
        FUZZ_CHECK(fetched->frameCount == frames && more == 0);
        // The plug-in's record is freed through its own release function.
        fetched->release(fetched);
    }
    FUZZ_CHECK(xEndPass(instance) == PLENIO_STATUS_OK);
    return ready;
}

} // namespace fuzz
