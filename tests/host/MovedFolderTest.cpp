// The temporary output is reached through its folder, not its path: a folder moved during the
// job takes the file with it, and the job, failing or interrupted, removes it there.
#include "tests/host/Awaiting.h"
#include "tests/host/HostProgram.h"

#include "host/JobLock.h"

#include <signal.h>

namespace
{

class MovedFolderTest : public HostTest
{
protected:
    MovedFolderTest()
    {
        setenv("XDG_RUNTIME_DIR", RuntimeFolder().c_str(), 1);
        std::filesystem::create_directories(Folder() / "d" / "sub");
        input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
        target = Tone("d/sub/out.wav", 44100, 1, 0.5, 0.1);
        before = ReadFile(target);
        const LogSettings settings{Logs().string(), "job", "job"};
        lock.emplace(
            LogFileFor(settings, juce::Time::getCurrentTime()).getFullPathName().toStdString(),
            "job");
    }

    // The job, started while the test holds its lock: it waits with its temporary output made.
    Started StartWaiting() const
    {
        const Started started = Start({"normalise", input, target, "--log-path", Logs().string(),
                                       "--log-file", "job", "--log-entry", "job"});
        EXPECT_TRUE(AwaitWhileRunning(
            started, [&]
            { return ReadFile(started.err).find("waiting for another job") != std::string::npos; }))
            << ReadFile(started.err);
        EXPECT_EQ(TemporaryOutputs().size(), 1u) << "its output is begun";
        return started;
    }

    std::filesystem::path Moved() const { return Folder() / "d" / "moved"; }

    std::string input;
    std::string target;
    std::string before;
    std::optional<JobLock> lock;
};

// Where the target's path no longer leads to the folder the output was written in, the job
// fails rather than leave its output where the user did not name it.
TEST_F(MovedFolderTest, AJobWhoseOutputFolderMovedFailsAndLeavesNothingThere)
{
    const Started started = StartWaiting();
    std::filesystem::rename(Folder() / "d" / "sub", Moved());
    lock.reset();
    const Outcome outcome = Wait(started);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("its folder " + (Folder() / "d" / "sub").string() +
                               " was moved or replaced during the job"),
              std::string::npos)
        << outcome.err;
    EXPECT_TRUE(TemporaryOutputs().empty());
    EXPECT_TRUE(ReadFile(Moved() / "out.wav") == before);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "d" / "sub"));
}

TEST_F(MovedFolderTest, AnInterruptionRemovesTheTemporaryOutputFromTheMovedFolder)
{
    const Started started = StartWaiting();
    std::filesystem::rename(Folder() / "d" / "sub", Moved());
    kill(started.pid, SIGTERM);
    const Outcome outcome = Wait(started);
    EXPECT_EQ(outcome.signal, SIGTERM) << outcome.err;
    EXPECT_TRUE(TemporaryOutputs().empty());
    EXPECT_TRUE(ReadFile(Moved() / "out.wav") == before);
}

} // namespace
