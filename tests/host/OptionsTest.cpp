// Options mean what they say: checked against the plug-in's own scheme, errors naming the
// option, and the input read as often as the command needs.
#include "tests/host/HostProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace
{

// Each case adds one bad option to a valid normalise command and expects exit code 2 with a
// message naming the option. It also expects that neither the output nor the log folder exists
// afterwards, so options are checked before anything is written.
TEST_F(HostTest, OptionsAreCheckedAgainstThePluginsScheme)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const struct
    {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--param", "normalization/loudness=-16"},
         "--param normalization/loudness=-16: the plug-in has no parameter"},
        {{"--param", "normalisation/Loudness=-16"}, "normalization/Loudness, "},
        {{"--loudness", "-8"}, "--loudness -8: outside the plug-in's range"},
        {{"--max-tp", "6"}, "of normalization/MaxTP, -12.0 to 0.0"},
        {{"--short-term", "-31"}, "-30.0 to -12.0"},
        {{"--loudness", "-1e1"}, "--loudness needs a decimal number"},
        {{"--loudness", "-16dB"}, "--loudness needs a decimal number"},
        {{"--loudness", "-\xef\xbc\x91\xef\xbc\x96"}, "--loudness needs a decimal number"},
        {{"--param", "normalization/MaxTP=-1x"}, "--param normalization/MaxTP=-1x: not a decimal"},
        {{"--frame-rate", "1e10"}, "--frame-rate needs a frame rate"},
        {{"--frame-rate", "26"},
         "--frame-rate 26: the plug-in takes logging/frameRate as one of "
         "0, 23.976, 24, 25, 29.97, 30, 50, 59,94, 60"},
        {{"--param", "audio/numberOfGroups=-1"},
         "--param audio/numberOfGroups=-1: the plug-in takes audio/numberOfGroups as one of 1, 2, "
         "3, 4"},
        {{"--log-file", "../elsewhere"}, "--log-file ../elsewhere: the log file name is a name"},
    };
    // All cases share the same out.wav and log path, so one case that wrote either would make
    // every later case fail too.
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments = {"normalise", input, (Folder() / "out.wav").string(),
                                              "--log-path", Logs().string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        // The failure message prints options[0] and options[1], which holds because each case has
        // exactly two entries.
        EXPECT_EQ(outcome.exitCode, 2) << c.options[0] << " " << c.options[1];
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(Folder() / "out.wav"));
        EXPECT_FALSE(std::filesystem::exists(Logs()));
    }
}

TEST_F(HostTest, WithoutArgumentsTheUsageGoesToStandardError)
{
    // The program is run with no arguments at all.
    const Outcome outcome = Run({});
    EXPECT_EQ(outcome.exitCode, 2);
    // With no arguments, standard output stays empty and the usage appears only on standard error,
    // with the same exit code 2 as a rejected option.
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("plenio normalise INPUT OUTPUT"), std::string::npos);
}

// analyse reads its input once, normalise twice: a pipe does for both, read into a temporary
// file first.
TEST_F(HostTest, AnalyseAndNormaliseReadAPipe)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::string pipe = (Folder() / "pipe").string();
    // The named pipe is made once with mode 0600 and reused by both cases, each with a new writer
    // thread.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A program that stops reading makes the writer's write fail, not the test end.
    const auto previous = signal(SIGPIPE, SIG_IGN);
    const struct
    {
        const char* command;
        int exitCode;
        const char* said;
    } cases[] = {
        {"analyse", 0, "Analysis"},
        {"normalise", 0, "Process"},
    };
    for (const auto& c : cases)
    {
        // The writer blocks until the program opens the pipe, and stops when it stops reading.
        std::thread writer(
            [&]
            {
                const std::string audio = ReadFile(input);
                // Opening a FIFO for writing blocks until some reader opens it, so the writer
                // waits here for the program.
                const int descriptor = open(pipe.c_str(), O_WRONLY);
                // The write's result is ignored. With SIGPIPE ignored, a program that closes the
                // pipe early makes this write fail instead of killing the test process.
                [[maybe_unused]] const ssize_t written =
                    write(descriptor, audio.data(), audio.size());
                close(descriptor);
            });
        // The input argument is /dev/stdin, and normalise also gets an output path. The pipe's
        // path is passed to Run separately.
        std::vector<std::string> arguments = {c.command, "/dev/stdin"};
        if (std::string(c.command) == "normalise")
            arguments.push_back((Folder() / "out.wav").string());
        arguments.insert(arguments.end(), {"--log-path", Logs().string()});
        const Outcome outcome = Run(arguments, pipe);
        writer.join();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
        // The expected word is searched for in standard output and standard error joined together.
        EXPECT_NE((outcome.out + outcome.err).find(c.said), std::string::npos)
            << outcome.out << outcome.err;
    }
    // The earlier SIGPIPE disposition is restored so it does not carry over to other tests in this
    // process.
    signal(SIGPIPE, previous);
    // Only the normalise case names out.wav, so its existence shows that normalise, reading the
    // pipe, wrote its output.
    EXPECT_TRUE(std::filesystem::exists(Folder() / "out.wav"));
}

} // namespace
