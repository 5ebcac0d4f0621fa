// Arguments at their edges: numbers of any length, "--" before a file whose name starts with
// dashes, and control characters in a text option.
#include "tests/host/HostProgram.h"

#include "host/CommandLine.h"
#include "host/HostError.h"

#include <algorithm>

namespace
{

// A number option of 100,000 digits is refused like any other value, and the message shows
// only its start.
TEST_F(HostTest, ANumberOfAnyLengthIsCheckedAndQuotedShort)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::string digits(100000, '1');
    const struct
    {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--loudness", digits + "x"}, "--loudness needs a decimal number, not '1111"},
        {{"--loudness", digits}, "--loudness 1111"},
        {{"--frame-rate", "." + digits + "."}, "--frame-rate needs a frame rate"},
        {{"--param", "normalization/MaxTP=-" + digits + "-"}, "not a decimal number"},
        {{"--" + digits, "1"}, "unknown option --1111"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments = {"analyse", input, "--log-path", Logs().string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.message << " (signal " << outcome.signal << ")";
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err.substr(0, 200);
        EXPECT_LT(outcome.err.size(), 400u) << "the value is not quoted whole";
        EXPECT_FALSE(std::filesystem::exists(Logs()));
    }
}

// A number is the plain decimal it looks like, whatever its length.
TEST(CommandLine, PlainDecimalsOfAnyLength)
{
    const std::string digits(100000, '7');
    const struct
    {
        std::string text;
        bool plain;
    } cases[] = {
        {"-23", true},
        {"+1.5", true},
        {"1.", true},
        {".5", true},
        {"0", true},
        {digits, true},
        {"-" + digits + ".5", true},
        {"", false},
        {"-", false},
        {".", false},
        {"+.", false},
        {"1.2.3", false},
        {"--1", false},
        {"1-", false},
        {" 1", false},
        {"1e3", false},
        {"0x10", false},
        {digits + "x", false},
        {"1,5", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainDecimal(c.text), c.plain) << c.text.substr(0, 20);
}

// "--" ends the options: a file named like an option is measured, and "--help" after it is a
// name too.
TEST_F(HostTest, DoubleDashEndsTheOptions)
{
    Tone("--take.wav", 48000, 2, 0.1, 0.5);
    const Outcome outcome =
        Run({"analyse", "--log-path", Logs().string(), "--log-entry", "take", "--", "--take.wav"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(JobRows(outcome, "take", {"Analysis"}).size(), 1u) << outcome.out;

    const CommandLine line = ParseCommandLine({"normalise", "--", "--help", "-h"});
    EXPECT_EQ(line.command, Command::Normalise);
    EXPECT_EQ(line.input, "--help");
    EXPECT_EQ(line.output, "-h");
    EXPECT_THROW(ParseCommandLine({"analyse", "--", "a.wav", "--loudness"}), UsageError)
        << "after --, an option is one more file";
}

// A control character in a text option is the command line's fault, named by its option.
TEST_F(HostTest, AControlCharacterInAnOptionIsACommandLineError)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    for (const std::string option : {"--log-entry", "--log-file", "--log-path"})
        for (const char* value : {"a\tb", "a\nb", "a\rb", "a\x7f"})
        {
            const Outcome outcome = Run({"analyse", input, "--log-path", Logs().string(), option,
                                         std::string("take ") + value});
            EXPECT_EQ(outcome.exitCode, 2) << option;
            EXPECT_NE(outcome.err.find(option + " holds a control character"), std::string::npos)
                << outcome.err;
            EXPECT_FALSE(std::filesystem::exists(Logs()));
        }
}

// An unknown option is named unknown wherever it stands, the last argument too; a known one at
// the end is missing its value.
TEST_F(HostTest, AnUnknownOptionIsNamedUnknownAtTheEnd)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const struct
    {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"analyse", input, "--bogus"}, "unknown option --bogus (see plenio --help)"},
        {{"analyse", "--bogus", input}, "unknown option --bogus (see plenio --help)"},
        {{"analyse", input, "--bogus=1"}, "unknown option --bogus (see plenio --help)"},
        {{"analyse", input, "--loudness"}, "--loudness needs a value"},
    };
    for (const auto& c : cases)
    {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.message;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

// The help lists every exit status the program ends with.
TEST_F(HostTest, TheHelpListsEveryExitStatus)
{
    const Outcome outcome = Run({"--help"});
    ASSERT_EQ(outcome.exitCode, 0);
    std::string text = outcome.out.substr(outcome.out.find("Exit status:"));
    std::replace(text.begin(), text.end(), '\n', ' ');
    for (const char* status : {"0 done", "1 failed", "2 wrong command line", "3 output written",
                               "4 output written", "5 output written", "128 + N stopped"})
        EXPECT_NE(text.find(status), std::string::npos) << status << " in: " << text;
}

} // namespace
