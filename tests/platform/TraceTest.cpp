#include "platform/Trace.h"
#include "platform/ComInitGuard.h"

#include <gtest/gtest.h>

namespace
{

TEST(Trace, WritesOneLineToStandardErrorWithoutALogger)
{
    ASSERT_EQ(juce::Logger::getCurrentLogger(), nullptr);
    testing::internal::CaptureStderr();
    Trace("Sent InfoBuffer size: " + juce::String(120));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sent InfoBuffer size: 120\n");
}

TEST(ComInitGuard, AlwaysReportsSuccess)
{
    const ComInitGuard com;
    EXPECT_GE(com.hr, 0);
}

} // namespace
