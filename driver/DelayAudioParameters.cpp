#include "driver/DelayAudio.h"

#include "driver/ParameterReader.h"
#include "interface/PluginException.h"
#include "log/LogLocation.h"
#include "platform/ComInitGuard.h"
#include "platform/XmlDocument.h"

#include <stdexcept>

namespace
{

constexpr const char16_t* kLoudness = u"/parameter/normalization/Loudness/text()";
constexpr const char16_t* kShortTermLoudness = u"/parameter/normalization/ShortTermLoudness/text()";
constexpr const char16_t* kMaxTruePeak = u"/parameter/normalization/MaxTP/text()";
constexpr const char16_t* kFrameRate = u"/parameter/logging/frameRate/text()";
constexpr const char16_t* kNormalisationMode = u"/parameter/normalization/normalisationMode/text()";
constexpr const char16_t* kLogPath = u"/parameter/logging/logPath/text()";
constexpr const char16_t* kLogFileName = u"/parameter/logging/logFileName/text()";
constexpr const char16_t* kLogEntryName = u"/parameter/logging/logEntryName/text()";

// An optional integer: the element itself decides whether it is present, its text() is read.
struct OptionalInt
{
    const char16_t* element;
    const char16_t* text;
    int32_t absent;
};

constexpr OptionalInt kNumberOfPasses = {u"/parameter/audio/numberOfPasses",
                                         u"/parameter/audio/numberOfPasses/text()", 2};
constexpr OptionalInt kNumberOfGroups = {u"/parameter/audio/numberOfGroups",
                                         u"/parameter/audio/numberOfGroups/text()", 1};
constexpr OptionalInt kLayouts[kMaxGroups] = {
    {u"/parameter/audio/firstGroupChannelsFormat",
     u"/parameter/audio/firstGroupChannelsFormat/text()", 2},
    {u"/parameter/audio/secondGroupChannelsFormat",
     u"/parameter/audio/secondGroupChannelsFormat/text()", 2},
    {u"/parameter/audio/thirdGroupChannelsFormat",
     u"/parameter/audio/thirdGroupChannelsFormat/text()", 2},
    {u"/parameter/audio/fourthGroupChannelsFormat",
     u"/parameter/audio/fourthGroupChannelsFormat/text()", 2},
};

// A present element without text fails the read instead of taking the default.
int32_t ReadOptionalInt(const XmlNode& root, const OptionalInt& value)
{
    if (SelectNode(root, value.element).IsNull())
        return value.absent;
    return GetNodeInt(root, value.text);
}

// Absent and empty both read as "".
std::string ReadOptionalText(const XmlNode& root, const char16_t* expression)
{
    if (SelectNode(root, expression).IsNull())
        return std::string();
    return GetNodeText(root, expression);
}

// The log's file name names a file in the log folder and never a way out of it: the document may
// come from a project file that the user did not write. The folder is the user's to choose.
std::string ReadLogFileName(const XmlNode& root)
{
    std::string name = ReadOptionalText(root, kLogFileName);
    if (!isLogFileName(name))
        throw PluginException(PLENIO_STATUS_BAD_PARAMETER, "Log file name leaves the log folder");
    return name;
}

} // namespace

void DelayAudio::SetParameter(const char* xml)
{
    if (xml == nullptr)
        throw PluginException(PLENIO_STATUS_FAILED, "No parameter document");
    // The running sequence's tracks and buffers were built from the values in force.
    if (sequenceRunning)
        throw PluginException(PLENIO_STATUS_FAILED, "Parameters cannot change during a sequence");

    // Released in reverse order: the UTF-16 text, the document, then COM.
    [[maybe_unused]] const ComInitGuard com;
    XmlDocument document;
    const WideFromUtf8 wide{std::string(xml)};
    if (!document.LoadXml(wide.text.get()))
        throw std::runtime_error("Failed to parse parameter XML");
    const XmlNode root = document.Root();

    // Each value is stored as soon as it is read: a failing read keeps those before it.
    // A target that is no number would silence the programme or read as 0.
    targetLoudness = GetNodeFiniteFloat(root, kLoudness);
    targetShortTermLoudness = GetNodeFiniteFloat(root, kShortTermLoudness);
    targetMaxTruePeak = GetNodeFiniteFloat(root, kMaxTruePeak);
    frameRate = GetNodeFloat(root, kFrameRate);
    normalisationMode = GetNodeInt(root, kNormalisationMode);
    numberOfPasses = ReadOptionalInt(root, kNumberOfPasses);
    logPath = ReadOptionalText(root, kLogPath);
    logFileName = ReadLogFileName(root);
    logEntryName = ReadOptionalText(root, kLogEntryName);
    const int32_t groups = ReadOptionalInt(root, kNumberOfGroups);
    std::array<int32_t, kMaxGroups> layoutCodes;
    for (size_t g = 0; g < layoutCodes.size(); ++g)
        layoutCodes[g] = ReadOptionalInt(root, kLayouts[g]);

    trackCount = ConfigureChannels(groups, layoutCodes);
}
