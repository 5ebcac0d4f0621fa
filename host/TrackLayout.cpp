/*
 * Turns a parameter document's group count and layout codes into tracks, picks a default code for
 * a file's channel count, and lists as text ranges the file's channels that no track covers.
 * TracksOf reads every value through PlainValue, which throws HostError on a missing or refused
 * value, so a bad document returns no partial list.
 */
#include "host/TrackLayout.h"

#include "host/CommandLine.h"
#include "host/HostError.h"

#include <vector>

namespace
{

// Each group starts at a multiple of this, whatever its code fills: group 1 always starts at
// channel 8.
constexpr int kGroupChannels = 8;

// The tracks' channel counts of each layout code, code 1 first.
const std::vector<int> kLayoutTracks[] = {{1},          {2}, {2, 2}, {2, 2, 2},
                                          {2, 2, 2, 2}, {6}, {6, 2}, {2, 6}};
constexpr int kCodes = static_cast<int>(std::size(kLayoutTracks));

int PlainValue(const ParameterDocument& document, const char* key, int high)
{
    const std::string* text = document.Find("audio", key);
    // A missing key gives -1, so it throws just as a value PlainInteger refuses does.
    const int value = text != nullptr ? PlainInteger(*text, 1, high) : -1;
    if (value < 0)
        throw HostError(std::string("audio/") + key + " is not a value the plug-in offers");
    return value;
}

} // namespace

const char kLayoutCodeList[] =
    "1 mono, 2 stereo, 3 2+2, 4 2+2+2, 5 2+2+2+2, 6 5.1, 7 5.1+2, 8 2+5.1";

std::vector<Track> TracksOf(const ParameterDocument& document)
{
    const int groups = PlainValue(document, "numberOfGroups", 4);
    std::vector<Track> tracks;
    for (int g = 0; g < groups; ++g)
    {
        int channel = g * kGroupChannels;
        // Codes count from 1, hence the -1: code 7 in group 1 gives tracks {8, 6} and {14, 2}.
        for (const int channels : kLayoutTracks[PlainValue(document, kLayoutKeys[g], kCodes) - 1])
        {
            tracks.push_back({channel, channels});
            channel += channels;
        }
    }
    return tracks;
}

int DefaultLayoutCode(int fileChannels)
{
    switch (fileChannels)
    {
    case 1:
        return 1;
    case 2:
        return 2;
    case 6:
        return 6;
    case 8:
        return 7;
    default:
        return 0;
    }
}

std::string ChannelRange(int first, int last)
{
    return first == last ? std::to_string(first)
                         : std::to_string(first) + "-" + std::to_string(last);
}

std::string ChannelsOutsideTracks(const std::vector<Track>& tracks, int fileChannels)
{
    std::vector<bool> covered(static_cast<size_t>(fileChannels), false);
    for (const Track& track : tracks)
        for (int c = track.firstChannel; c <= track.LastChannel() && c < fileChannels; ++c)
            covered[static_cast<size_t>(c)] = true;

    std::string text;
    for (int c = 0; c < fileChannels;)
    {
        if (covered[static_cast<size_t>(c)])
        {
            ++c;
            continue;
        }
        int last = c;
        // Widens the gap to its last uncovered channel: uncovered 2, 3, 4, 5 and 7 give "2-5, 7".
        while (last + 1 < fileChannels && !covered[static_cast<size_t>(last + 1)])
            ++last;
        text += (text.empty() ? "" : ", ") + ChannelRange(c, last);
        c = last + 1;
    }
    return text;
}
