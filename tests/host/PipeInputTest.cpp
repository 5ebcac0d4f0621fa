// An input that comes through a pipe gives the figures the same file gives by name, with every
// notice of a named file, in any container libsndfile reads, and normalise takes it too.
#include "tests/host/HostProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace
{

class PipeInputTest : public HostTest
{
protected:
    PipeInputTest()
    {
        // A program that stops reading makes the writer's write fail, not the test end.
        previous = signal(SIGPIPE, SIG_IGN);
        const char* tmpdir = std::getenv("TMPDIR");
        previousTmpdir = tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt;
        std::filesystem::create_directories(Spool());
        setenv("TMPDIR", Spool().c_str(), 1);
    }

    ~PipeInputTest() override
    {
        signal(SIGPIPE, previous);
        if (previousTmpdir)
            setenv("TMPDIR", previousTmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // Where the program keeps what a pipe brings.
    std::filesystem::path Spool() const { return Folder() / "spool"; }

    // Runs the program with /dev/stdin fed by a pipe that carries the file.
    Outcome RunFromPipe(std::vector<std::string> arguments, const std::string& file) const
    {
        const std::string pipe = (Folder() / "pipe").string();
        unlink(pipe.c_str());
        EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        // The writer blocks until the program opens the pipe, and stops when it stops reading.
        std::thread writer(
            [&]
            {
                const std::string audio = ReadFile(file);
                const int descriptor = open(pipe.c_str(), O_WRONLY);
                [[maybe_unused]] const ssize_t written =
                    write(descriptor, audio.data(), audio.size());
                close(descriptor);
            });
        const Outcome outcome = Run(std::move(arguments), pipe);
        writer.join();
        return outcome;
    }

    // The analysis line of the table without its pass and track.
    static std::vector<std::string> Figures(const Outcome& outcome)
    {
        std::vector<std::string> line = TableLine(outcome.out, "Analysis", 1);
        line.erase(line.begin(), line.begin() + std::min<size_t>(2, line.size()));
        return line;
    }

private:
    void (*previous)(int) = nullptr;
    std::optional<std::string> previousTmpdir;
};

// libsndfile reads these wrongly from a pipe, or refuses them, or reads them right; through the
// host every one gives the figures of the file by name.
TEST_F(PipeInputTest, APipeGivesTheFiguresOfTheFile)
{
    const struct
    {
        const char* name;
        int format;
    } cases[] = {
        {"tone.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
        {"tone.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"tone.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
    };
    for (const auto& c : cases)
    {
        const std::string input = Tone(c.name, 48000, 2, 0.05, 4.0, c.format);
        const Outcome byName = Run({"analyse", input, "--log-path", Logs().string()});
        ASSERT_EQ(byName.exitCode, 0) << c.name << ": " << byName.err;
        const Outcome piped = RunFromPipe(
            {"analyse", "/dev/stdin", "--log-path", Logs().string(), "--log-entry", c.name}, input);
        EXPECT_EQ(piped.exitCode, 0) << c.name << ": " << piped.err;
        EXPECT_EQ(Figures(piped), Figures(byName)) << c.name << ":\n" << byName.out << piped.out;
        EXPECT_TRUE(std::filesystem::is_empty(Spool())) << c.name;
    }
}

// A file cut short says so through a pipe as it does by name.
TEST_F(PipeInputTest, AFileCutShortSaysSoThroughAPipe)
{
    const std::string input = Tone("cut.wav", 48000, 2, 0.1, 3.0);
    std::filesystem::resize_file(input, std::filesystem::file_size(input) - 4 * 48000);
    const Outcome outcome =
        RunFromPipe({"analyse", "/dev/stdin", "--log-path", Logs().string()}, input);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("/dev/stdin is cut short: its header promises 144000 frames, but "
                               "it holds 96000; those were measured"),
              std::string::npos)
        << outcome.err;
}

// normalise reads a pipe twice through its copy: the output is the one the file gives by name.
TEST_F(PipeInputTest, NormaliseTakesAPipe)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 3.0);
    const std::filesystem::path byName = Folder() / "by-name.wav";
    const std::filesystem::path piped = Folder() / "piped.wav";
    ASSERT_EQ(Run({"normalise", input, byName.string(), "--log-path", Logs().string()}).exitCode,
              0);
    const Outcome outcome = RunFromPipe(
        {"normalise", "/dev/stdin", piped.string(), "--log-path", Logs().string()}, input);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(ReadFile(piped), ReadFile(byName));
    EXPECT_TRUE(std::filesystem::is_empty(Spool()));
}

// A temporary file that cannot be made is said, naming the pipe and the folder.
TEST_F(PipeInputTest, APipeWithoutRoomForItsCopyIsRefused)
{
    setenv("TMPDIR", (Folder() / "missing").c_str(), 1);
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 1.0);
    const Outcome outcome =
        RunFromPipe({"analyse", "/dev/stdin", "--log-path", Logs().string()}, input);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("cannot make a temporary file in " +
                               (Folder() / "missing").string() +
                               " to hold what the pipe /dev/stdin brings"),
              std::string::npos)
        << outcome.err;
}

} // namespace
