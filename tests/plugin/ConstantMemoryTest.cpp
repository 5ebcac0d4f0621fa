#include "tests/plugin/PluginTestSupport.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime counts the bytes in use (its header does not come with every
// compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// A host may re-run the passes of one sequence for as long as it likes (a monitoring loop): the
// instance must serve them in the memory the first ones took.
namespace
{

constexpr int kLayout = 6;   // one 5.1 track
constexpr int kChannels = 6; // the channels the layout uses

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep freed memory resident for a while to catch its later use, so resident
// memory grows with every free: count the bytes in use instead.
size_t MemoryInUse()
{
    return __sanitizer_get_current_allocated_bytes();
}
#else
// The process's resident memory in bytes.
size_t MemoryInUse()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
#endif

class ConstantMemoryTest : public PluginTest
{
};

// Thousands of analysis and processing passes, 0, 1, 0, 1, ..., in one sequence on six
// channels: after the first hundred cycles memory grows only by the log rows that wait in the
// logger's queue for its writer, which wakes every few seconds (a few hundred bytes a row, two
// rows a cycle). Anything the instance kept per channel and cycle, even half a kilobyte, would
// add three kilobytes a cycle, megabytes by the end.
TEST_F(ConstantMemoryTest, ThousandsOfPassCyclesInOneSequenceRunInConstantMemory)
{
    constexpr int kCycles = 2000;
    constexpr int kSettled = 100;
    constexpr size_t kAllowance = 1024 * (kCycles - kSettled); // bytes: a kilobyte a cycle

    // The rows are not what this test measures. A folder takes the log's place, so the writer
    // drops each row at once instead of writing it into a full log, which it trims for every
    // row, far slower than the passes make them.
    std::filesystem::create_directories(LogFolder() / "plugin.csv");
    DelayAudio* instance = Open();
    ASSERT_EQ(X().xSetParameter(instance, ParameterXml(2, kLayout, LogFolder(), "loop").c_str()),
              PLENIO_STATUS_OK);
    NegotiateFormats(X(), instance, kJobRate, kChannels);
    ASSERT_EQ(X().xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
    // 10 ms, loud enough that the processing passes limit it.
    const Channels programme = Tones(std::vector<double>(kChannels, 0.9), 480);

    size_t settled = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle)
    {
        RunPass(X(), instance, 0, programme);
        RunPass(X(), instance, 1, programme);
        if (cycle == kSettled)
            settled = MemoryInUse();
    }
    const size_t last = MemoryInUse();
    EXPECT_LE(last, settled + kAllowance)
        << "grew by " << (last - settled) / 1024 << " KiB over " << kCycles - kSettled << " cycles";
    EXPECT_EQ(X().xEndSequence(instance), PLENIO_STATUS_OK);
}

} // namespace
