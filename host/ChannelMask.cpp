/*
 * Checks a track layout against the channel map an input names, and throws one HostError that
 * lists every channel whose LFE role disagrees. CheckChannelMask walks the map by channel index
 * and skips channels the map leaves invalid or that no track covers. TakenAsLfe and Covered answer
 * for a channel from the tracks' first channels and counts. NameOf and MaskText turn
 * SF_CHANNEL_MAP_* values into the mask bits and short names the message shows.
 */
#include "host/ChannelMask.h"

#include "host/HostError.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdio>

namespace
{

// An offset within a 6-channel track: for a track whose first channel is 8, the LFE is channel 11.
constexpr int kLfeOfFiveOne = 3; // the fourth channel of a 5.1 track

// libsndfile's channel names with their WAVE_FORMAT_EXTENSIBLE mask bits and short names.
struct ChannelName
{
    int channel;
    uint32_t bit;
    const char* name;
};

// Left and front-left share bit 0x1 and the name FL, so either spelling gives the same mask. Mono
// adds no bit but is still named M.
const ChannelName kChannelNames[] = {
    {SF_CHANNEL_MAP_LEFT, 0x1, "FL"},
    {SF_CHANNEL_MAP_FRONT_LEFT, 0x1, "FL"},
    {SF_CHANNEL_MAP_RIGHT, 0x2, "FR"},
    {SF_CHANNEL_MAP_FRONT_RIGHT, 0x2, "FR"},
    {SF_CHANNEL_MAP_CENTER, 0x4, "FC"},
    {SF_CHANNEL_MAP_FRONT_CENTER, 0x4, "FC"},
    {SF_CHANNEL_MAP_LFE, 0x8, "LFE"},
    {SF_CHANNEL_MAP_REAR_LEFT, 0x10, "BL"},
    {SF_CHANNEL_MAP_REAR_RIGHT, 0x20, "BR"},
    {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, 0x40, "FLC"},
    {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, 0x80, "FRC"},
    {SF_CHANNEL_MAP_REAR_CENTER, 0x100, "BC"},
    {SF_CHANNEL_MAP_SIDE_LEFT, 0x200, "SL"},
    {SF_CHANNEL_MAP_SIDE_RIGHT, 0x400, "SR"},
    {SF_CHANNEL_MAP_TOP_CENTER, 0x800, "TC"},
    {SF_CHANNEL_MAP_TOP_FRONT_LEFT, 0x1000, "TFL"},
    {SF_CHANNEL_MAP_TOP_FRONT_CENTER, 0x2000, "TFC"},
    {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, 0x4000, "TFR"},
    {SF_CHANNEL_MAP_TOP_REAR_LEFT, 0x8000, "TBL"},
    {SF_CHANNEL_MAP_TOP_REAR_CENTER, 0x10000, "TBC"},
    {SF_CHANNEL_MAP_TOP_REAR_RIGHT, 0x20000, "TBR"},
    {SF_CHANNEL_MAP_MONO, 0, "M"},
};

// The first match, or null for any value the table does not list.
const ChannelName* NameOf(int channel)
{
    for (const ChannelName& name : kChannelNames)
        if (name.channel == channel)
            return &name;
    return nullptr;
}

// "0x707 (FL FR FC BC SL SR)", "?" for a channel without a name.
std::string MaskText(const std::vector<int>& channelMap)
{
    // Example: the map {LEFT, RIGHT, LFE} gives 0x1|0x2|0x8 = 0xB and the text "0xB (FL FR LFE)".
    // Unlisted values add no bit and show "?".
    uint32_t mask = 0;
    std::string names;
    for (const int channel : channelMap)
    {
        const ChannelName* name = NameOf(channel);
        mask |= name != nullptr ? name->bit : 0;
        names += (names.empty() ? "" : " ") + std::string(name != nullptr ? name->name : "?");
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", mask);
    return std::string(hex) + " (" + names + ")";
}

// Only 6-channel tracks take an LFE. A channel counts when any track takes it.
bool TakenAsLfe(const std::vector<Track>& tracks, int channel)
{
    for (const Track& track : tracks)
        if (track.channels == 6 && channel == track.firstChannel + kLfeOfFiveOne)
            return true;
    return false;
}

// firstChannel and LastChannel() are both included.
bool Covered(const std::vector<Track>& tracks, int channel)
{
    for (const Track& track : tracks)
        if (channel >= track.firstChannel && channel <= track.LastChannel())
            return true;
    return false;
}

} // namespace

void CheckChannelMask(const std::vector<Track>& tracks, const std::vector<int>& channelMap,
                      const std::string& input)
{
    std::string disagreements;
    for (int c = 0; c < static_cast<int>(channelMap.size()); ++c)
    {
        const int named = channelMap[static_cast<size_t>(c)];
        // A channel is skipped when the mask and the layout agree, either both calling it the LFE
        // or neither. Example: in a 5.1 track at channel 0, channel 3 named FC gives false ==
        // true, so it disagrees. Channels beyond the map's size are never checked.
        if (named == SF_CHANNEL_MAP_INVALID || !Covered(tracks, c) ||
            (named == SF_CHANNEL_MAP_LFE) == TakenAsLfe(tracks, c))
            continue;
        const ChannelName* name = NameOf(named);
        disagreements += std::string(disagreements.empty() ? "" : ", ") + "channel " +
                         std::to_string(c) +
                         (TakenAsLfe(tracks, c) ? " as the LFE" : " as a full-range channel") +
                         " where the mask names it " + (name != nullptr ? name->name : "?");
    }
    // Every disagreement is gathered first, so a single error names them all.
    if (!disagreements.empty())
        throw HostError(input + ": its channel mask " + MaskText(channelMap) +
                        " does not fit the layout its channel count implies, which takes " +
                        disagreements + "; give its tracks with --layout (" + kLayoutCodeList +
                        ")");
}
