#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{

// Points HOME at a scratch folder before any test runs, so that the logger's default
// folder (<Documents>/PlenioLogs) never lies in the real Documents folder.
class ScratchHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = std::make_unique<ScratchFolder>();
        setenv("HOME", home->path().c_str(), 1);
    }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<ScratchFolder> home;
};

[[maybe_unused]] const auto* const scratchHome =
    ::testing::AddGlobalTestEnvironment(new ScratchHome); // gtest owns it

} // namespace
