#pragma once

#include "host/AudioChunks.h"

#include <sndfile.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What an audio file says about its audio besides the samples, as libsndfile reads and writes
// it: the broadcast-WAV description (bext), the text tags, the channel map, the cue points and
// the other chunks of a WAV file.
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

    // Mends the header of the finished output, which libsndfile has closed: its bext becomes
    // version 1, and a WAVE_FORMAT_EXTENSIBLE output of an input whose channel mask is 0 (its
    // channels not named) gets mask 0 too, where libsndfile writes one that names them by
    // their count. Returns false when the file could not be rewritten.
    bool MendWritten(int descriptor) const;

    // The input's channels as its channel map or mask names them (SF_CHANNEL_MAP_*); empty
    // when it names none.
    const std::vector<int>& ChannelMap() const { return channelMap; }

private:
    using BroadcastInfo = SF_BROADCAST_INFO_VAR(16384);

    // The bytes of the output's header left for cue points and copied chunks.
    size_t RoomForMarkers() const;

    std::optional<BroadcastInfo> broadcast;           // none without a bext
    std::vector<std::pair<int, std::string>> strings; // libsndfile's SF_STR_* kind, text
    std::vector<int> channelMap;                      // SF_CHANNEL_MAP_*; empty without one
    bool unnamedChannels = false;                     // a WAVEX input whose channel mask is 0
    std::vector<SF_CUE_POINT> cues;
    bool tooManyCues = false; // named, not copied
    AudioChunks chunks;
};
