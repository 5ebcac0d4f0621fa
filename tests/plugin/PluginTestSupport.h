#pragma once

#include "host/PluginLibrary.h"

#include <gtest/gtest.h>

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

// How often the plug-in released the records the tests handed in.
struct HandedInReleases
{
    int infoBuffers = 0;
    int pcmUnits = 0;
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
