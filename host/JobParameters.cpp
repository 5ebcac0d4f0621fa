#include "host/JobParameters.h"

#include "host/HostError.h"
#include "host/TrackLayout.h"
#include "log/LogLocation.h"
#include "platform/TextConversion.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace
{

// The plug-in puts the log file name after its folder as it is, and refuses a name that would
// put the log elsewhere; the host refuses the same names before the job.
void CheckLogFileName(const ParameterSetting& setting)
{
    if (setting.group == "logging" && setting.key == "logFileName" && !isLogFileName(setting.value))
        throw UsageError(setting.option +
                         ": the log file name is a name, not a path; its folder is --log-path");
}

bool SetsEntryName(const std::vector<ParameterSetting>& settings)
{
    return std::any_of(settings.begin(), settings.end(),
                       [](const ParameterSetting& setting)
                       { return setting.group == "logging" && setting.key == "logEntryName"; });
}

// The input's file name, each control character (a tab or a line break in the name) replaced by
// U+FFFD, as the log writes every byte sequence that is not text.
std::string DefaultEntryName(const std::string& input)
{
    std::string name;
    for (const char c : std::filesystem::path(input).filename().string())
        if (IsControlCharacter(c))
            name += "\xEF\xBF\xBD";
        else
            name += c;
    return name;
}

// Without a layout of the user's, the file's channel count chooses one.
void ChooseLayout(ParameterDocument& document, const std::string& input, int inputChannels)
{
    const int code = DefaultLayoutCode(inputChannels);
    if (code == 0)
        throw UsageError(input + " has " + std::to_string(inputChannels) +
                         " channels: choose its tracks with --layout, one code per group of "
                         "eight channels (" +
                         kLayoutCodeList + ")");
    document.Set("audio", "numberOfGroups", "1");
    document.Set("audio", kLayoutKeys[0], std::to_string(code));
}

const std::string& ValueOf(const ParameterDocument& document, const char* key)
{
    static const std::string none;
    const std::string* value = document.Find("logging", key);
    return value != nullptr ? *value : none;
}

// The XML reader drops a text of spaces alone, so the plug-in reads it as empty; and the
// plug-in takes its text through UTF-16, where each byte sequence that is not UTF-8 becomes
// U+FFFD.
std::string AsThePluginReadsIt(const std::string& value)
{
    if (value.find_first_not_of(' ') == std::string::npos)
        return std::string();
    std::vector<char16_t> wide(static_cast<size_t>(Utf16FromUtf8(value.c_str(), nullptr, 0)));
    Utf16FromUtf8(value.c_str(), wide.data(), static_cast<int32_t>(wide.size()));
    std::vector<char> text(static_cast<size_t>(Utf8FromUtf16(wide.data(), nullptr, 0)));
    Utf8FromUtf16(wide.data(), text.data(), static_cast<int32_t>(text.size()));
    return std::string(text.data());
}

} // namespace

ParameterDocument JobParameters(const std::string& schemeText, const CommandLine& line, int passes,
                                int inputChannels)
{
    const ParameterScheme scheme = ParameterScheme::Parse(schemeText);
    ParameterDocument document = ParameterDocument::FromScheme(scheme);
    if (!SetsEntryName(line.settings))
        document.Set("logging", "logEntryName", DefaultEntryName(line.input));
    if (!line.layoutChosen)
        ChooseLayout(document, line.input, inputChannels);
    for (const ParameterSetting& setting : line.settings)
    {
        scheme.Check(setting);
        CheckLogFileName(setting);
        document.Set(setting.group, setting.key, setting.value);
    }
    document.Set("audio", "numberOfPasses", std::to_string(passes));

    if (LogSettingsOf(document).entryName.empty())
        throw UsageError("the log entry name must not be empty");
    const std::vector<Track> tracks = TracksOf(document);
    const int needed = tracks.back().LastChannel() + 1;
    if (needed > inputChannels)
        throw UsageError("the channel layout needs " + std::to_string(needed) +
                         " channels, the input has " + std::to_string(inputChannels) +
                         " (choose one with --layout: " + kLayoutCodeList + ")");
    return document;
}

LogSettings LogSettingsOf(const ParameterDocument& document)
{
    return {AsThePluginReadsIt(ValueOf(document, "logPath")),
            AsThePluginReadsIt(ValueOf(document, "logFileName")),
            AsThePluginReadsIt(ValueOf(document, "logEntryName"))};
}
