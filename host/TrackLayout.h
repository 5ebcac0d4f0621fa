#pragma once

#include "host/ParameterDocument.h"

#include <string>
#include <vector>

// A track as the file sees it: its first channel, counted from 0, and its channel count (1
// mono, 2 stereo, 6 5.1).
struct Track
{
    int firstChannel = 0;
    int channels = 0;

    int LastChannel() const { return firstChannel + channels - 1; }
};

// The layout codes for messages: "1 mono, 2 stereo, 3 2+2, ...".
extern const char kLayoutCodeList[];

// The tracks of a parameter document's groups and layout codes, in track order: group g covers
// the file's channels 8g to 8g + 7, and its code places its tracks one after another from the
// group's first channel. Throws HostError when the document's group count or a used code is
// not one the plug-in offers.
std::vector<Track> TracksOf(const ParameterDocument& document);

// The layout code that fits a file of that many channels when the user chose none: 1 mono,
// 2 stereo, 6 5.1, 8 channels 5.1+2; 0 for any other count.
int DefaultLayoutCode(int fileChannels);

// The channels from first to last: "3" or "2-5".
std::string ChannelRange(int first, int last);

// The channels of a file of that many channels that no track covers, as ranges ("2-5, 7");
// empty when every channel belongs to a track.
std::string ChannelsOutsideTracks(const std::vector<Track>& tracks, int fileChannels);
