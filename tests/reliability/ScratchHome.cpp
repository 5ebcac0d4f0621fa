#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{

// HOME points into a temporary folder before any test runs, so that no row can reach the real
// Documents folder, whichever test creates the logger first.
class ScratchHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = std::make_unique<TemporaryFolder>();
        setenv("HOME", home->Path().c_str(), 1);
    }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<TemporaryFolder> home;
};

[[maybe_unused]] const auto* const scratchHome =
    ::testing::AddGlobalTestEnvironment(new ScratchHome); // gtest owns it

} // namespace
