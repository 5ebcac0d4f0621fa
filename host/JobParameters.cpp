#include "host/JobParameters.h"

#include "host/HostError.h"

#include <algorithm>
#include <filesystem>

namespace
{

// Channels of a group that a layout code's tracks use, from the group's first channel on:
// 1 mono, 2 stereo, 3 2+2, 4 2+2+2, 5 2+2+2+2, 6 5.1, 7 5.1+2, 8 2+5.1.
constexpr int kLayoutWidths[] = {0, 1, 2, 4, 6, 8, 6, 8, 8};
constexpr int kGroupChannels = 8;

// The number a parameter holds when the document has it written plainly, else -1.
int ParameterNumber(const std::string* value, int low, int high)
{
    return value != nullptr ? PlainInteger(*value, low, high) : -1;
}

// The channels the layout's tracks need, or -1 when the document holds values the host does
// not know (the plug-in then judges them).
int ChannelsNeeded(const ParameterDocument& document)
{
    const int groups = ParameterNumber(document.Find("audio", "numberOfGroups"), 1, 4);
    if (groups < 0)
        return -1;
    int needed = 0;
    for (int g = 0; g < groups; ++g)
    {
        const int code = ParameterNumber(document.Find("audio", kLayoutKeys[g]), 1, 8);
        if (code < 0)
            return -1;
        needed = std::max(needed, g * kGroupChannels + kLayoutWidths[code]);
    }
    return needed;
}

const std::string& ValueOf(const ParameterDocument& document, const char* key)
{
    static const std::string none;
    const std::string* value = document.Find("logging", key);
    return value != nullptr ? *value : none;
}

// The XML reader drops a text of spaces alone, so the plug-in reads it as empty.
std::string AsThePluginReadsIt(const std::string& value)
{
    return value.find_first_not_of(' ') == std::string::npos ? std::string() : value;
}

} // namespace

ParameterDocument JobParameters(const std::string& schemeText, const CommandLine& line, int passes,
                                int inputChannels)
{
    ParameterDocument document = ParameterDocument::FromScheme(schemeText);
    document.Set("logging", "logEntryName", std::filesystem::path(line.input).filename().string());
    for (const ParameterSetting& setting : line.settings)
        document.Set(setting.group, setting.key, setting.value);
    document.Set("audio", "numberOfPasses", std::to_string(passes));

    if (LogSettingsOf(document).entryName.empty())
        throw HostError("the log entry name must not be empty");
    const int needed = ChannelsNeeded(document);
    if (needed > inputChannels)
        throw HostError("the channel layout needs " + std::to_string(needed) +
                        " channels, the input has " + std::to_string(inputChannels) +
                        " (choose one with --layout, e.g. --layout 1 for mono)");
    return document;
}

LogSettings LogSettingsOf(const ParameterDocument& document)
{
    return {AsThePluginReadsIt(ValueOf(document, "logPath")),
            AsThePluginReadsIt(ValueOf(document, "logFileName")),
            AsThePluginReadsIt(ValueOf(document, "logEntryName"))};
}
