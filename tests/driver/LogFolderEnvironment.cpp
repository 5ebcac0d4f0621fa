#include "log/VornSingletonLoudnessLogger.h"
#include "tests/driver/AudioJobFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

// Every test process of this folder gets a temporary HOME before anything logs, so that no
// row can reach the real Documents folder; the jobs log below it. At the end the logger's
// queue is written out and the folder removed, leaving nothing for the writer to do at exit.
class LogFolderEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "plenio-driver-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
        setenv("HOME", home.c_str(), 1);
    }

    void TearDown() override
    {
        if (audio_job::g_loggerUsed)
            VornSingletonLoudnessLogger::getInstance().writePendingEntries();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

private:
    std::string home;
};

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment); // gtest owns it

} // namespace
