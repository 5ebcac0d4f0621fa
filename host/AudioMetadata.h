#pragma once

#include <sndfile.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What an audio file says about its audio besides the samples, as libsndfile reads and writes
// it: the broadcast-WAV description (bext), the text tags and the channel map.
class AudioMetadata
{
public:
    // What an open input holds.
    static AudioMetadata ReadFrom(SNDFILE* file);

    // Writes it to an output before its first frame. The loudness fields of a bext of version
    // 2 or later describe the input's loudness, which the output no longer has: it keeps a
    // version 1 bext, without them. Returns, for the user, what the output's container could
    // not keep.
    std::vector<std::string> WriteTo(SNDFILE* file) const;

private:
    using BroadcastInfo = SF_BROADCAST_INFO_VAR(16384);

    std::optional<BroadcastInfo> broadcast;           // none without a bext
    std::vector<std::pair<int, std::string>> strings; // libsndfile's SF_STR_* kind, text
    std::vector<int> channelMap;                      // SF_CHANNEL_MAP_*; empty without one
};
