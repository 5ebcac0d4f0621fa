#include "platform/Trace.h"
#include "platform/ComInitGuard.h"
#include "tests/platform/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace
{

// Runs body in a new process, whose first Trace reads the variable afresh, and returns body's
// result (-1 when the process did not end by itself).
int inFreshProcess(const std::function<bool()>& body)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Silent unless PLENIO_TRACE holds something; then one line to standard error, as no logger
// is installed. The variable counts as it was at the first line: changing it later, as a
// threaded host may, changes nothing.
TEST(Trace, WritesToStandardErrorOnlyWhenAskedToAtTheFirstLine)
{
    ASSERT_EQ(juce::Logger::getCurrentLogger(), nullptr);
    const struct
    {
        const char* variable; // null: unset
        const char* later;    // what it changes to after the first line
        const char* written;
    } cases[] = {
        {nullptr, "1", ""},
        {"", "1", ""},
        {"1", nullptr, "Sent InfoBuffer size: 120\nReceived InfoBuffer size: 8\n"},
        {"0", "", "Sent InfoBuffer size: 120\nReceived InfoBuffer size: 8\n"},
    };
    for (const auto& c : cases)
    {
        const int result = inFreshProcess(
            [&c]
            {
                const ScopedEnvironment trace("PLENIO_TRACE", c.variable);
                testing::internal::CaptureStderr();
                Trace("Sent InfoBuffer size: " + juce::String(120));
                const ScopedEnvironment changed("PLENIO_TRACE", c.later);
                Trace("Received InfoBuffer size: " + juce::String(8));
                return testing::internal::GetCapturedStderr() == c.written;
            });
        EXPECT_EQ(result, 0) << (c.variable ? c.variable : "unset") << " then "
                             << (c.later ? c.later : "unset");
    }
}

TEST(ComInitGuard, AlwaysReportsSuccess)
{
    const ComInitGuard com;
    EXPECT_GE(com.hr, 0);
}

} // namespace
