#pragma once

#include <array>
#include <cstdint>

// The channel layouts of a group of eight input channels, by layout code 1 to 8:
//   1 "1", 2 "2", 3 "2+2", 4 "2+2+2", 5 "2+2+2+2", 6 "5.1", 7 "5.1+2", 8 "2+5.1".
//
// ChannelFormatTable[code - 1][0][ch]     position of group channel ch in its track, -1 if free
// ChannelFormatTable[code - 1][1 + b][ch] its track index when the group's first track is b
//                                         (0 <= b <= 12), -1 if free
constexpr int kLayoutCodes = 8;
constexpr int kLayoutRows = 14;
constexpr int kGroupChannels = 8;
constexpr int kMaxGroups = 4;

using GroupRow = std::array<int32_t, kGroupChannels>;
using LayoutRows = std::array<GroupRow, kLayoutRows>;

extern const std::array<LayoutRows, kLayoutCodes> ChannelFormatTable;

// The tracks of one layout, in order, with their channel counts (1, 2 or 6).
struct LayoutTracks
{
    int32_t count;
    std::array<int32_t, 4> channels;
};

extern const std::array<LayoutTracks, kLayoutCodes> LayoutTrackTable;
