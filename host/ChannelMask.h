#pragma once

#include "host/TrackLayout.h"

#include <string>
#include <vector>

// Checks the layout that an input's channel count implies against the channels its channel
// mask (or channel map) names: a 5.1 track takes its fourth channel as the LFE, every other
// channel as full-range. Throws HostError, naming the mask and asking for --layout, where a
// channel a track covers is named otherwise (an LFE where the mask has none, or the other way
// round). channelMap: SF_CHANNEL_MAP_* per channel, empty when the input names none; a channel
// it leaves unnamed agrees with any layout. input: the input as the user named it.
void CheckChannelMask(const std::vector<Track>& tracks, const std::vector<int>& channelMap,
                      const std::string& input);
