#pragma once

#include "host/PluginLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A new empty folder under the system's temporary folder, removed with its contents.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};

// How often the plug-in released the records the tests handed in, and how many the tests
// made; instances on several threads may release at once.
struct HandedInReleases
{
    std::atomic<int> infoBuffers{0};
    std::atomic<int> pcmUnits{0};
    std::atomic<int> infoBuffersMade{0};
    std::atomic<int> pcmUnitsMade{0};

    HandedInReleases() = default;
    HandedInReleases& operator=(const HandedInReleases& other)
    {
        infoBuffers = other.infoBuffers.load();
        pcmUnits = other.pcmUnits.load();
        infoBuffersMade = other.infoBuffersMade.load();
        pcmUnitsMade = other.pcmUnitsMade.load();
        return *this;
    }
};
HandedInReleases& Releases();

// A format buffer of the tests' own whose release is counted; the plug-in takes it over.
InfoBuffer* CountedInfoBuffer(const std::vector<uint8_t>& data);

// A unit of the tests' own, one array per channel at stride 1, whose release is counted.
PcmUnit* CountedPcmUnit(const std::vector<std::vector<int16_t>>& channels);

// An 'LPCM' format chunk for the rate and channel count, the proposal's other fields kept.
std::vector<uint8_t> PcmFormatChunk(int32_t sampleRate, int32_t channels);

// A parameter document: programme loudness -23 LUFS, -1 dBTP, one group of the layout code,
// the log in logFolder under the file name "plugin" and the entry name.
std::string ParameterXml(int passes, int layoutCode, const std::filesystem::path& logFolder,
                         const std::string& entryName);

// The text of the log file "plugin.csv" in a folder; empty when there is none.
std::string LogText(const std::filesystem::path& logFolder);

// Driving jobs through the exports as a host does, for any table of exports: the loaded
// library's, or the exports linked into a test.
using Channels = std::vector<std::vector<int16_t>>;

constexpr int32_t kJobRate = 48000;
constexpr size_t kJobUnitFrames = 4800;

// A 997 Hz tone at kJobRate per channel, at the given peak amplitudes.
Channels Tones(const std::vector<double>& amplitudes, size_t frames);

// The frames first .. first + count of every channel.
Channels Slice(const Channels& channels, size_t first, size_t count);

// The number of units of kJobUnitFrames (the last one shorter) a programme is delivered in.
size_t UnitsOf(const Channels& programme);

// Appends a fetched unit's samples after checking its shape: kind 2, every used slot its own
// array at stride 1, the others empty. Releases the unit.
void TakeUnit(PcmUnit* unit, size_t channelCount, Channels& output);

// Agrees the formats at kJobRate as a host does: the proposal, the input format, the output
// format offered and confirmed. Stops at the first call that fails and returns its status.
int32_t NegotiateFormats(const PluginExports& x, DelayAudio* instance, int32_t channels);

// One pass: delivers the programme in units of kJobUnitFrames and, after each one that leaves
// output ready, fetches once, appending the output; expectReady is the output flag every
// delivery must report. Stops at the first call that fails and returns its status.
int32_t RunPass(const PluginExports& x, DelayAudio* instance, int32_t pass,
                const Channels& programme, int32_t expectReady, Channels& output);

// The plug-in under test, loaded from $PLENIO_PLUGIN as a host loads it. HOME points into a
// temporary folder, so nothing can reach the real Documents folder; every job logs to
// LogFolder(). Counts of handed-in releases start at 0.
class PluginTest : public testing::Test
{
protected:
    PluginTest();

    const PluginExports& X() const { return library->Exports(); }
    const std::filesystem::path& LogFolder() const { return logFolder; }

    // Closes the instances Open made and unloads the library: its logger writes the queued
    // rows.
    void Unload();

    // Opens an instance that is closed at the end of the test.
    DelayAudio* Open();

    ~PluginTest() override;

private:
    TemporaryFolder temporary;
    std::filesystem::path logFolder;
    std::unique_ptr<PluginLibrary> library;
    std::vector<DelayAudio*> opened;
};
