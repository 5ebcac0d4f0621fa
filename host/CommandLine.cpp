/*
 * Parses the host's argument list into a CommandLine holding the command, its input and output,
 * the plug-in path and a list of parameter settings. ParseCommandLine looks up the first argument
 * in kCommands, then sorts the remaining arguments into positional files and options. It hands
 * each option and its value to an OptionReader, which checks the value and appends settings tagged
 * with the option as written. Finish must run after the last option, because it adds the group
 * count that a --layout list implies when --groups was not given. The file count and the scheme's
 * lack of settings are checked only once every argument has been read.
 */
#include "host/CommandLine.h"

#include "host/HostError.h"
#include "host/ParameterDocument.h"
#include "host/ParameterScheme.h"

#include <algorithm>
#include <utility>

namespace
{

// A value as a message shows it: a long one (a pasted file, a runaway script) only by its
// start, cut where no UTF-8 sequence is split.
std::string Shortened(const std::string& value)
{
    constexpr size_t kShown = 32;
    if (value.size() <= kShown)
        return value;
    size_t end = kShown;
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut falls on a lead byte and
    // drops its whole sequence. Example: a two-byte character in bytes 31 and 32 makes value[32] a
    // continuation byte, so 31 bytes are kept.
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
        --end;
    return value.substr(0, end) + "...";
}

std::string Quoted(const std::string& value)
{
    return "'" + Shortened(value) + "'";
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type end = text.find(separator, start);
        // When end is npos, substr takes the rest of the text. Empty parts are kept: "1,,2" gives
        // {"1", "", "2"}, and "" gives {""}.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Turns options into settings; remembers whether the group count was given, since a layout
// list implies it otherwise.
class OptionReader
{
public:
    explicit OptionReader(CommandLine& line) : line(line) {}

    // Throws UsageError naming an option this host does not know.
    static void CheckKnown(const std::string& option) { ReadingOf(option); }

    // optionRead and written are set before dispatch, because Add and every error message read
    // them. ReadingOf throws for an unknown option before anything is added.
    void Read(const std::string& option, const std::string& value)
    {
        optionRead = option;
        written = option + " " + Shortened(value);
        (this->*ReadingOf(option))(value);
    }

    void Finish()
    {
        // An explicit --groups wins, even when it disagrees with the number of --layout codes.
        if (!groupsGiven && layoutCount > 0)
            Add("audio", "numberOfGroups", std::to_string(layoutCount));
    }

private:
    // The parameter document carries no control characters: a tab or line break in a value
    // is the command line's fault, said before anything runs.
    void Add(const std::string& group, const std::string& key, const std::string& value)
    {
        if (std::any_of(value.begin(), value.end(), IsControlCharacter))
            throw UsageError(optionRead + " holds a control character (a tab, a line break, ...); "
                                          "the plug-in's parameters cannot carry one");
        // Each setting keeps the option and its shortened value as the user wrote them, next to
        // the group, key and value.
        line.settings.push_back({group, key, value, written});
    }

    void Number(const char* group, const char* key, const std::string& value)
    {
        if (!IsPlainDecimal(value))
            throw UsageError(optionRead + " needs a decimal number, not " + Quoted(value));
        Add(group, key, value);
    }

    void Mode(const std::string& value)
    {
        if (value != "programme" && value != "short-term")
            throw UsageError("--mode is programme or short-term, not " + Quoted(value));
        // The plug-in takes the mode as an index: programme is 0 and short-term is 1.
        Add("normalization", "normalisationMode", value == "programme" ? "0" : "1");
    }

    void Groups(const std::string& value)
    {
        // PlainInteger returns -1 for anything other than one or two digits in range, so "02"
        // passes and "+2" does not.
        if (PlainInteger(value, 1, 4) < 0)
            throw UsageError("--groups is 1, 2, 3 or 4, not " + Quoted(value));
        groupsGiven = true;
        line.layoutChosen = true;
        Add("audio", "numberOfGroups", value);
    }

    void Layout(const std::string& value)
    {
        const std::vector<std::string> codes = Split(value, ',');
        // This limit also keeps g inside kLayoutKeys below.
        if (codes.size() > 4)
            throw UsageError("--layout takes at most four codes, one per group");
        for (size_t g = 0; g < codes.size(); ++g)
        {
            if (PlainInteger(codes[g], 1, 8) < 0)
                throw UsageError("--layout codes are 1 to 8, not " + Quoted(codes[g]));
            // A code's position names its group: "6,2" sets the first group to 6 and the second to
            // 2, and Finish then implies two groups. An empty value splits into {""}, which
            // PlainInteger refuses.
            Add("audio", kLayoutKeys[g], codes[g]);
        }
        layoutCount = static_cast<int>(codes.size());
        line.layoutChosen = true;
    }

    void FrameRate(const std::string& value)
    {
        // "59,94" is how the scheme offers that rate (the plug-in reads it as 59).
        if (value != "59,94" && (!IsPlainDecimal(value) || value.front() == '-'))
            throw UsageError("--frame-rate needs a frame rate such as 25 or 29.97, not " +
                             Quoted(value));
        Add("logging", "frameRate", value);
    }

    void Param(const std::string& value)
    {
        const std::string::size_type slash = value.find('/');
        const std::string::size_type equals = value.find('=');
        // The slash must come before the first '=', so "normalization/MaxTP=-2" gives the group
        // normalization, the key MaxTP and the value "-2". A value may itself hold '/' or '='.
        if (slash == std::string::npos || equals == std::string::npos || equals < slash)
            throw UsageError("--param takes GROUP/KEY=VALUE, not " + Quoted(value));
        const std::string group = value.substr(0, slash);
        const std::string key = value.substr(slash + 1, equals - slash - 1);
        if (group == "audio" && key == "numberOfPasses")
            throw UsageError("the number of passes follows the command: analyse or normalise");
        // A layout set through --param counts as a chosen layout, but it sets neither groupsGiven
        // nor layoutCount, so Finish adds no group count for it.
        if (group == "audio" && (key == "numberOfGroups" || IsLayoutKey(key)))
            line.layoutChosen = true;
        Add(group, key, value.substr(equals + 1));
    }

    void Loudness(const std::string& value) { Number("normalization", "Loudness", value); }
    void ShortTerm(const std::string& value)
    {
        Number("normalization", "ShortTermLoudness", value);
    }
    void MaxTruePeak(const std::string& value) { Number("normalization", "MaxTP", value); }
    void LogPath(const std::string& value) { Add("logging", "logPath", value); }
    void LogFile(const std::string& value) { Add("logging", "logFileName", value); }
    void LogEntry(const std::string& value) { Add("logging", "logEntryName", value); }
    // The plug-in path is not a setting, which is why plenio scheme accepts --plugin.
    void Plugin(const std::string& value) { line.pluginPath = value; }

    using Reading = void (OptionReader::*)(const std::string& value);

    // A linear lookup. CheckKnown calls it only for its throw on an unknown option.
    static Reading ReadingOf(const std::string& option)
    {
        static const std::pair<const char*, Reading> kReadings[] = {
            {"--loudness", &OptionReader::Loudness},    {"--short-term", &OptionReader::ShortTerm},
            {"--max-tp", &OptionReader::MaxTruePeak},   {"--mode", &OptionReader::Mode},
            {"--groups", &OptionReader::Groups},        {"--layout", &OptionReader::Layout},
            {"--frame-rate", &OptionReader::FrameRate}, {"--log-path", &OptionReader::LogPath},
            {"--log-file", &OptionReader::LogFile},     {"--log-entry", &OptionReader::LogEntry},
            {"--param", &OptionReader::Param},          {"--plugin", &OptionReader::Plugin},
        };
        for (const auto& [name, reading] : kReadings)
            if (option == name)
                return reading;
        throw UsageError("unknown option " + Shortened(option) + " (see plenio --help)");
    }

    static bool IsLayoutKey(const std::string& key)
    {
        return std::find(std::begin(kLayoutKeys), std::end(kLayoutKeys), key) !=
               std::end(kLayoutKeys);
    }

    CommandLine& line;
    std::string optionRead; // the option being read
    std::string written;    // and its value, as the user wrote them (cut short)
    bool groupsGiven = false;
    int layoutCount = 0;
};

// A command's name, its number of file arguments and its usage line.
struct CommandShape
{
    const char* name;
    Command command;
    size_t files;
    const char* usage;
};

// Both spellings lead to the same command. files is the exact number of positional arguments the
// command needs.
const CommandShape kCommands[] = {
    {"analyse", Command::Analyse, 1, "plenio analyse INPUT [options]"},
    {"analyze", Command::Analyse, 1, "plenio analyse INPUT [options]"},
    {"normalise", Command::Normalise, 2, "plenio normalise INPUT OUTPUT [options]"},
    {"normalize", Command::Normalise, 2, "plenio normalise INPUT OUTPUT [options]"},
    {"scheme", Command::Scheme, 0, "plenio scheme [--plugin PATH]"},
};

const CommandShape& CommandNamed(const std::string& name)
{
    for (const CommandShape& shape : kCommands)
        if (name == shape.name)
            return shape;
    throw UsageError("unknown command " + Quoted(name) + " (see plenio --help)");
}

} // namespace

// A group's key is found at its number minus one.
const char* const kLayoutKeys[4] = {"firstGroupChannelsFormat", "secondGroupChannelsFormat",
                                    "thirdGroupChannelsFormat", "fourthGroupChannelsFormat"};

int PlainInteger(const std::string& text, int low, int high)
{
    // At most two digits and no sign, so stoi cannot overflow or see a minus. "08" gives 8, while
    // "-1" and "100" give -1. A result of -1 means refused, so callers pass a low bound of 0 or
    // more.
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int value = std::stoi(text);
    return value >= low && value <= high ? value : -1;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    if (arguments.empty())
        throw UsageError("no command (see plenio --help)");
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help")
        return line;
    const CommandShape& shape = CommandNamed(arguments[0]);
    line.command = shape.command;

    OptionReader options(line);
    std::vector<std::string> positionals;
    bool optionsEnded = false; // after "--" every argument is a file, "--take.wav" too
    for (size_t i = 1; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--")
        {
            optionsEnded = true;
            continue;
        }
        // --help anywhere before "--" stops reading at once, so the arguments after it go
        // unchecked.
        if (!optionsEnded && (argument == "--help" || argument == "-h"))
        {
            line.command = Command::Help;
            return line;
        }
        // Only a leading "--" marks an option, so "-" and "-x" are files.
        if (optionsEnded || argument.rfind("--", 0) != 0)
        {
            positionals.push_back(argument);
            continue;
        }
        // "--loudness=-20" splits at the first '='. Without '=', the next argument is the value
        // even if it starts with "--".
        const std::string::size_type equals = argument.find('=');
        if (equals != std::string::npos)
            options.Read(argument.substr(0, equals), argument.substr(equals + 1));
        else if (i + 1 < arguments.size())
            options.Read(argument, arguments[++i]);
        else
        {
            // Checking the name first reports an unknown last option as unknown, not as one
            // missing its value.
            OptionReader::CheckKnown(argument);
            throw UsageError(argument + " needs a value");
        }
    }
    // Finish runs before the checks below, so an implied group count is already among the
    // settings.
    options.Finish();
    // Example: "analyse a.wav b.wav" has two positional arguments where one is needed, so it gets
    // the usage line.
    if (positionals.size() != shape.files)
        throw UsageError(std::string("usage: ") + shape.usage);
    if (line.command == Command::Scheme && !line.settings.empty())
        throw UsageError("plenio scheme takes no parameter options");
    // scheme takes no files and analyse only an input, so the paths it does not take stay empty.
    line.input = positionals.size() > 0 ? positionals[0] : "";
    line.output = positionals.size() > 1 ? positionals[1] : "";
    return line;
}

// The help text printed for --help. Its option defaults and ranges are written out by hand here.
const char* UsageText()
{
    return R"(Plenio reference host: runs the Plenio loudness normaliser plug-in on audio files.

Usage:
  plenio analyse INPUT [options]           measure every track (one pass)
  plenio normalise INPUT OUTPUT [options]  measure, then write every track normalised
                                           (two passes over INPUT; OUTPUT is 16-bit PCM in the
                                           container its extension names)
  INPUT may be a pipe (/dev/stdin): it is read into a temporary file in $TMPDIR or /tmp first.
  plenio scheme [--plugin PATH]            print the plug-in's parameter scheme
  plenio --help

Options (defaults are the plug-in's scheme's; values outside its ranges are refused):
  --loudness LUFS          target programme loudness, -30 to -12 (-23.0)
  --short-term LUFS        target maximum short-term loudness, -30 to -12 (-20.0)
  --max-tp DBTP            target maximum true peak, -12 to 0 (-1.0)
  --mode MODE              programme: gain each track to the target programme loudness;
                           short-term: lower it to the target maximum short-term loudness
                           (programme)
  --groups N               groups of eight input channels, 1 to 4 (1, or one per --layout code)
  --layout CODE[,CODE...]  tracks of each group: 1 mono, 2 stereo, 3 2+2, 4 2+2+2, 5 2+2+2+2,
                           6 5.1, 7 5.1+2, 8 2+5.1 (by INPUT's channel count: 1 mono, 2 stereo,
                           6 5.1, 8 5.1+2; other counts need this option)
  --frame-rate FPS         time codes in frames at 23.976, 24, 25, 29.97, 30, 50, 59,94 or 60
                           per second, 0 for milliseconds (0)
  --log-path FOLDER        folder of the loudness log (Documents/PlenioLogs)
  --log-file NAME          log file name without .csv (Log<day>_<Mon>_<year>)
  --log-entry NAME         name of the job's log rows (INPUT's file name)
  --param GROUP/KEY=VALUE  any parameter of the scheme (plenio scheme lists them)
  --plugin PATH            the plug-in library (Plenio.qmx beside this program)
  --                       ends the options: what follows are files, even if they start
                           with "--"

After the job the log rows of each pass and track are printed, then the log file's path.
Exit status: 0 done; 1 failed, nothing written; 2 wrong command line; 3 output written, log
not; 4 output written, rows not told apart from another job's; 5 output written, but stopped
by a signal or a closed standard output before the results were shown; 128 + N stopped by
signal N before the output was written.
)";
}
