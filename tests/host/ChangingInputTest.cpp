// The processing pass reads what the analysis measured: an input truncated, rewritten or
// replaced in place during the job fails it, and the target stays as it was.
#include "tests/host/Awaiting.h"
#include "tests/host/HostProgram.h"

#include "host/JobLock.h"

#include <fstream>

namespace
{

// Overwrites path with from's bytes without truncating it first: the same file and size.
void OverwriteInPlace(const std::string& path, const std::string& from)
{
    const std::string bytes = ReadFile(from);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ChangingInputTest : public HostTest
{
protected:
    ChangingInputTest()
    {
        setenv("XDG_RUNTIME_DIR", RuntimeFolder().c_str(), 1);
        target = Tone("out.wav", 44100, 1, 0.5, 0.1);
        before = ReadFile(target);
    }

    std::vector<std::string> Job(const std::string& input) const
    {
        return {"normalise",  input, target,        "--log-path", Logs().string(),
                "--log-file", "job", "--log-entry", "job"};
    }

    void ExpectFailedWithTheTargetAsItWas(const Outcome& outcome, const std::string& input,
                                          const std::string& what) const
    {
        EXPECT_EQ(outcome.exitCode, 1) << what << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(input + " changed during the job"), std::string::npos)
            << what << ": " << outcome.err;
        EXPECT_TRUE(ReadFile(target) == before) << what;
        EXPECT_TRUE(TemporaryOutputs().empty()) << what;
        EXPECT_EQ(outcome.out.find("Output:"), std::string::npos) << what;
    }

    std::string target;
    std::string before;
};

struct Change
{
    const char* what;
    std::function<void(const std::string& input, const std::string& other)> make;
};

const Change kChanges[] = {
    {"truncated in place",
     [](const std::string& input, const std::string&) { std::filesystem::resize_file(input, 0); }},
    {"overwritten in place with louder audio",
     [](const std::string& input, const std::string& other) { OverwriteInPlace(input, other); }},
    {"replaced by a copy of another file",
     [](const std::string& input, const std::string& other) {
         std::filesystem::copy_file(other, input,
                                    std::filesystem::copy_options::overwrite_existing);
     }},
    {"grown by a capture", [](const std::string& input, const std::string&)
     { std::ofstream(input, std::ios::app | std::ios::binary) << std::string(4800, '\1'); }},
};

// The job holds its input open while it waits for the log's lock, before its analysis: a
// change then is one between the opening and the second reading.
TEST_F(ChangingInputTest, AnInputChangedBeforeTheProcessingFailsTheJob)
{
    const LogSettings settings{Logs().string(), "job", "job"};
    for (const Change& change : kChanges)
    {
        const std::string input = Tone("in.wav", 48000, 2, 0.05, 2.0);
        const std::string other = Tone("louder.wav", 48000, 2, 0.5, 2.0);
        std::optional<JobLock> held;
        held.emplace(
            LogFileFor(settings, juce::Time::getCurrentTime()).getFullPathName().toStdString(),
            "job");
        const Started started = Start(Job(input));
        ASSERT_TRUE(AwaitWhileRunning(
            started, [&]
            { return ReadFile(started.err).find("waiting for another job") != std::string::npos; }))
            << change.what << ": " << ReadFile(started.err);
        change.make(input, other);
        held.reset();
        ExpectFailedWithTheTargetAsItWas(Wait(started), input, change.what);
    }
}

// A change while the output is being written: the processing pass finds it.
TEST_F(ChangingInputTest, AnInputCutDuringTheProcessingFailsTheJob)
{
    const std::string input = Tone("long.wav", 48000, 1, 0.1, 120.0);
    const Started started = Start(Job(input));
    // The output grows only in the processing pass.
    const auto processing = [&]
    {
        const std::vector<std::string> names = TemporaryOutputs();
        std::error_code error;
        return !names.empty() && std::filesystem::file_size(names[0], error) > 1 << 16;
    };
    ASSERT_TRUE(AwaitWhileRunning(started, processing)) << ReadFile(started.err);
    std::filesystem::resize_file(input, std::filesystem::file_size(input) / 2);
    ExpectFailedWithTheTargetAsItWas(Wait(started), input, "cut during the processing");
}

} // namespace
