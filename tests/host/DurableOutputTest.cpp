// The output reaches the disk before it replaces the target, and the rename reaches it after:
// a power cut leaves the old file or the whole new one.
#include "tests/host/HostProgram.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace
{

// An environment variable of this process, and so of the programs it starts, for a while.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::string& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(HostTest, FlushesTheOutputBeforeItReplacesTheTargetAndTheFolderAfter)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::string target = Tone("out.wav", 44100, 1, 0.5, 0.1);
    const std::filesystem::path trace = Folder() / "trace";
    Outcome outcome;
    {
        const ScopedVariable preload("LD_PRELOAD", PLENIO_SYNC_TRACE_LIBRARY);
        const ScopedVariable traced("PLENIO_SYNC_TRACE", trace.string());
        // Under AddressSanitizer its runtime would otherwise insist on coming first.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const ScopedVariable asanOrder("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                                           ":verify_asan_link_order=0");
        outcome = Run({"normalise", input, target, "--log-path", Logs().string()});
    }
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    const std::vector<std::string> lines = Lines(ReadFile(trace));
    const std::string renamed = " " + target;
    const auto rename =
        std::find_if(lines.begin(), lines.end(),
                     [&](const std::string& line)
                     {
                         return line.rfind("rename ", 0) == 0 && line.size() > renamed.size() &&
                                line.substr(line.size() - renamed.size()) == renamed;
                     });
    ASSERT_NE(rename, lines.end()) << ReadFile(trace);
    const std::string temporary =
        rename->substr(7, rename->size() - 7 - renamed.size()); // rename TEMPORARY TARGET
    EXPECT_NE(std::find(lines.begin(), rename, "sync " + temporary), rename)
        << "the temporary output is flushed before the rename\n"
        << ReadFile(trace);
    EXPECT_NE(std::find(rename, lines.end(), "sync " + Folder().string()), lines.end())
        << "the folder is flushed after the rename\n"
        << ReadFile(trace);
}

} // namespace
