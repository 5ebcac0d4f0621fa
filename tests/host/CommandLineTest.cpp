/*
 * Checks ParseCommandLine against argument lists. Valid lists must yield the command, the input
 * and output files, the plug-in path and an ordered list of group/key=value settings. Invalid
 * lists must throw UsageError. Settings flattens the parsed settings into one string, so each case
 * checks both order and content in a single expectation.
 */
#include "host/CommandLine.h"
#include "host/HostError.h"

#include <gtest/gtest.h>

namespace
{

// Joins each setting as group/key=value with a semicolon after it, in parse order. No settings
// give the empty string, which the first case expects.
std::string Settings(const CommandLine& line)
{
    std::string text;
    for (const ParameterSetting& s : line.settings)
        text += s.group + "/" + s.key + "=" + s.value + ";";
    return text;
}

TEST(CommandLine, OptionsBecomeParameterSettings)
{
    // Each case pairs arguments with the settings they must yield, in order. For example,
    // "--layout 6,2" must give both group formats and then numberOfGroups=2, while "--groups 3
    // --layout 1" keeps the given count and adds no count after the format. A repeated option must
    // yield one setting per use, and values are expected verbatim, commas and characters such as
    // <&> included.
    const struct
    {
        std::vector<std::string> arguments;
        const char* settings;
    } cases[] = {
        {{"analyse", "in.wav"}, ""},
        {{"analyse", "in.wav", "--loudness", "-24", "--max-tp=-2.5"},
         "normalization/Loudness=-24;normalization/MaxTP=-2.5;"},
        {{"analyse", "--short-term", "-18", "in.wav", "--mode", "short-term"},
         "normalization/ShortTermLoudness=-18;normalization/normalisationMode=1;"},
        {{"analyse", "in.wav", "--layout", "6,2"},
         "audio/firstGroupChannelsFormat=6;audio/secondGroupChannelsFormat=2;"
         "audio/numberOfGroups=2;"},
        {{"analyse", "in.wav", "--groups", "3", "--layout", "1"},
         "audio/numberOfGroups=3;audio/firstGroupChannelsFormat=1;"},
        {{"analyse", "in.wav", "--frame-rate", "29.97", "--frame-rate", "59,94"},
         "logging/frameRate=29.97;logging/frameRate=59,94;"},
        {{"analyse", "in.wav", "--log-path", "/l", "--log-file", "f", "--log-entry", "e,<&>"},
         "logging/logPath=/l;logging/logFileName=f;logging/logEntryName=e,<&>;"},
        {{"analyse", "in.wav", "--param", "logging/future=a=b"}, "logging/future=a=b;"},
    };
    for (const auto& c : cases)
    {
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.command, Command::Analyse);
        EXPECT_EQ(line.input, "in.wav");
        // The last argument is streamed on failure so the failing case can be told apart.
        EXPECT_EQ(Settings(line), c.settings) << c.arguments.back();
    }
}

// normalise takes two files and the second becomes the output. --help anywhere turns the command
// into Help.
TEST(CommandLine, CommandsAndTheirFiles)
{
    const CommandLine normalise =
        ParseCommandLine({"normalise", "a.wav", "b.wav", "--plugin", "p"});
    EXPECT_EQ(normalise.command, Command::Normalise);
    EXPECT_EQ(normalise.output, "b.wav");
    EXPECT_EQ(normalise.pluginPath, "p");
    EXPECT_EQ(ParseCommandLine({"scheme"}).command, Command::Scheme);
    EXPECT_EQ(ParseCommandLine({"analyse", "a.wav", "--help"}).command, Command::Help);
}

TEST(CommandLine, RefusesWhatMakesNoJob)
{
    // Each list must throw UsageError. The cases cover missing or extra files, an unknown command,
    // an option given to scheme, and an option without its value. They also cover a number with a
    // unit, NaN or exponent notation, a refused group count, layout code or layout length, an
    // empty layout, a --param without '=', a refused --param key and an unknown option.
    const std::vector<std::string> cases[] = {
        {},
        {"mix", "a.wav"},
        {"analyse"},
        {"analyse", "a.wav", "b.wav"},
        {"normalise", "a.wav"},
        {"scheme", "--loudness", "-23"},
        {"analyse", "a.wav", "--loudness"},
        {"analyse", "a.wav", "--loudness", "-23dB"},
        {"analyse", "a.wav", "--loudness", "nan"},
        {"analyse", "a.wav", "--loudness", "-2e1"},
        {"analyse", "a.wav", "--mode", "peak"},
        {"analyse", "a.wav", "--groups", "5"},
        {"analyse", "a.wav", "--layout", "2,9"},
        {"analyse", "a.wav", "--layout", "1,1,1,1,1"},
        {"analyse", "a.wav", "--layout", ""},
        {"analyse", "a.wav", "--frame-rate", "-25"},
        {"analyse", "a.wav", "--param", "novalue"},
        {"analyse", "a.wav", "--param", "audio/numberOfPasses=2"},
        {"analyse", "a.wav", "--volume", "11"},
    };
    // The empty case has no last argument, so it is labelled apart; calling back() on an empty
    // vector is undefined.
    for (const std::vector<std::string>& arguments : cases)
        EXPECT_THROW(ParseCommandLine(arguments), UsageError)
            << (arguments.empty() ? "no arguments" : arguments.back());
}

} // namespace
