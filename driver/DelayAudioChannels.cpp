/*
 * Builds a per-channel map of track number and position within the track from each group's layout
 * code, and collects the channel count of every track in order. LookupChannel reads that map, so
 * ConfigureChannels has to run first.
 */
#include "driver/DelayAudio.h"

#include <algorithm>

int32_t DelayAudio::ConfigureChannels(int32_t groupCount,
                                      std::array<int32_t, kMaxGroups> layoutCodes)
{
    // Every slot starts as -1, so channels beyond the configured groups stay unmapped and
    // LookupChannel refuses them.
    channelPosInTrack.fill(-1);
    channelTrack.fill(-1);
    trackChannelCounts.clear();
    // This is stored before the check, so a refused count still stays in numberOfGroups.
    numberOfGroups = groupCount;
    // Only four groups have tables and codes; more cannot be configured.
    if (groupCount > kMaxGroups)
        return -1;

    int32_t base = 0;
    for (int32_t g = 0; g < groupCount; ++g)
    {
        const int32_t code = layoutCodes[static_cast<size_t>(g)];
        if (code < 1 || code > kLayoutCodes)
            return -1;
        const LayoutRows& rows = ChannelFormatTable[static_cast<size_t>(code - 1)];
        // Each group owns kGroupChannels consecutive slots, so group 2 starts at slot 2 *
        // kGroupChannels.
        const size_t first = static_cast<size_t>(g * kGroupChannels);
        std::copy(rows[0].begin(), rows[0].end(), channelPosInTrack.begin() + first);
        // Row 1 + base numbers the tracks after those of the earlier groups. For example, if group
        // 0's layout has two tracks, group 1 reads row 3.
        std::copy(rows[static_cast<size_t>(1 + base)].begin(),
                  rows[static_cast<size_t>(1 + base)].end(), channelTrack.begin() + first);

        const LayoutTracks& tracks = LayoutTrackTable[static_cast<size_t>(code - 1)];
        base += tracks.count;
        trackChannelCounts.insert(trackChannelCounts.end(), tracks.channels.begin(),
                                  tracks.channels.begin() + tracks.count);
    }
    // The total number of tracks over all groups. A bad code returns -1 but keeps the earlier
    // groups' entries.
    return base;
}

bool DelayAudio::LookupChannel(int32_t channel, int32_t* positionInTrack, int32_t* track) const
{
    if (channel < 0 || channel >= kMappedChannels)
        return false;
    const int32_t t = channelTrack[static_cast<size_t>(channel)];
    const int32_t p = channelPosInTrack[static_cast<size_t>(channel)];
    // A -1 marks a slot that no configured group filled.
    if (t == -1 || p == -1)
        return false;
    *positionInTrack = p;
    *track = t;
    return true;
}
