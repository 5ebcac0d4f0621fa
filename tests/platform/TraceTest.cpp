#include "platform/Trace.h"
#include "platform/ComInitGuard.h"
#include "tests/platform/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace
{

// Silent unless PLENIO_TRACE holds something; then one line to standard error, as no logger
// is installed.
TEST(Trace, WritesOneLineToStandardErrorOnlyWhenAskedTo)
{
    ASSERT_EQ(juce::Logger::getCurrentLogger(), nullptr);
    const struct
    {
        const char* variable; // null: unset
        const char* written;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"1", "Sent InfoBuffer size: 120\n"},
        {"0", "Sent InfoBuffer size: 120\n"},
    };
    for (const auto& c : cases)
    {
        const ScopedEnvironment trace("PLENIO_TRACE", c.variable);
        testing::internal::CaptureStderr();
        Trace("Sent InfoBuffer size: " + juce::String(120));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written)
            << (c.variable ? c.variable : "unset");
    }
}

TEST(ComInitGuard, AlwaysReportsSuccess)
{
    const ComInitGuard com;
    EXPECT_GE(com.hr, 0);
}

} // namespace
