/*
 * Builds the channel tables at compile time from each layout's track list: row 0 gives each group
 * channel's position within its track, and row 1 + b gives its track index when the group starts
 * at track b.
 */
#include "driver/ChannelFormatTable.h"

namespace
{

constexpr std::array<LayoutTracks, kLayoutCodes> kLayouts{{
    {1, {1}},
    {1, {2}},
    {2, {2, 2}},
    {3, {2, 2, 2}},
    {4, {2, 2, 2, 2}},
    {1, {6}},
    {2, {6, 2}},
    {2, {2, 6}},
}};

// Rows 0 and 1 follow from the tracks of the layout; row 1 + b is row 1 shifted by b.
constexpr LayoutRows MakeRows(const LayoutTracks& layout)
{
    LayoutRows rows{};
    for (GroupRow& row : rows)
        for (int32_t& v : row)
            v = -1;
    int channel = 0;
    for (int t = 0; t < layout.count; ++t)
        for (int p = 0; p < layout.channels[t]; ++p, ++channel)
        {
            // For layout "5.1+2", channels 0 to 5 get positions 0 to 5 in track t = 0, and
            // channels 6 and 7 get positions 0 and 1 in track 1; with b = 3, that makes track 4.
            rows[0][channel] = p;
            for (int b = 0; b + 1 < kLayoutRows; ++b)
                rows[1 + b][channel] = t + b;
        }
    return rows;
}

constexpr std::array<LayoutRows, kLayoutCodes> MakeTable()
{
    std::array<LayoutRows, kLayoutCodes> table{};
    for (int code = 0; code < kLayoutCodes; ++code)
        table[code] = MakeRows(kLayouts[code]);
    return table;
}

} // namespace

constexpr std::array<LayoutRows, kLayoutCodes> ChannelFormatTable = MakeTable();
constexpr std::array<LayoutTracks, kLayoutCodes> LayoutTrackTable = kLayouts;
