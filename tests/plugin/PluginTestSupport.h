#pragma once

#include "host/PluginLibrary.h"
#include "tests/support/CountedRecords.h"
#include "tests/support/PluginJob.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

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
