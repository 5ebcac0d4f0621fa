/*
 * Checks how DelayAudio maps input channels to tracks. ConfigureChannels takes a group count and
 * four layout codes and returns the number of tracks, or -1 when it refuses the layout.
 * TrackChannelCounts then gives each track's channel count, and LookupChannel gives a channel's
 * position within its track and the track's index. The tests compare these results with expected
 * cases, and with ChannelFormatTable rows written out by hand.
 */
#include "tests/driver/DelayAudioTestAccess.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// One expected LookupChannel result.
struct Mapping
{
    int32_t channel, position, track; // track -1: the channel belongs to no track
};

// A layout and what it should produce: expectedTracks -1 means ConfigureChannels refuses it, and
// expectedCounts is what TrackChannelCounts reports afterwards.
struct LayoutCase
{
    const char* name;
    int32_t groups;
    std::array<int32_t, 4> codes;
    int32_t expectedTracks;
    std::vector<int32_t> expectedCounts;
    std::vector<Mapping> probes;
};

// Each group spans eight channels. In "mono then stereo", channel 0 is track 0 and channels 1 to 7
// stay free; group 1 then starts at channel 8, whose stereo pair forms track 1. With four code-5
// groups, channel 24 opens group 3, whose first track is 3 × 4 = 12. A fourth code is ignored when
// only one group is used.
std::vector<LayoutCase> LayoutCases()
{
    return {
        {"defaults", 1, {2, 2, 2, 2}, 1, {2}, {{0, 0, 0}, {1, 1, 0}, {2, 0, -1}, {31, 0, -1}}},
        {"mono then stereo",
         2,
         {1, 2, 2, 2},
         2,
         {1, 2},
         {{0, 0, 0}, {1, 0, -1}, {7, 0, -1}, {8, 0, 1}, {9, 1, 1}, {10, 0, -1}}},
        {"5.1+2 then 2+5.1",
         2,
         {7, 8, 2, 2},
         4,
         {6, 2, 2, 6},
         {{0, 0, 0},
          {5, 5, 0},
          {6, 0, 1},
          {7, 1, 1},
          {8, 0, 2},
          {9, 1, 2},
          {10, 0, 3},
          {15, 5, 3}}},
        {"four groups of four stereo",
         4,
         {5, 5, 5, 5},
         16,
         std::vector<int32_t>(16, 2),
         {{0, 0, 0}, {1, 1, 0}, {24, 0, 12}, {30, 0, 15}, {31, 1, 15}}},
        {"four surround groups",
         4,
         {6, 6, 6, 6},
         4,
         {6, 6, 6, 6},
         {{5, 5, 0}, {6, 0, -1}, {7, 0, -1}, {8, 0, 1}, {14, 0, -1}, {24, 0, 3}, {30, 0, -1}}},
        {"unused fourth code ignored", 1, {2, 2, 2, 9}, 1, {2}, {{1, 1, 0}}},
        {"used code 9", 2, {2, 9, 2, 2}, -1, {2}, {}},
        {"used code 0", 2, {2, 0, 2, 2}, -1, {2}, {}},
        {"five groups", 5, {2, 2, 2, 2}, -1, {}, {{0, 0, -1}}},
        {"lookups from 32 on",
         4,
         {5, 5, 5, 5},
         16,
         std::vector<int32_t>(16, 2),
         {{32, 0, -1}, {63, 0, -1}, {-1, 0, -1}}},
    };
}

TEST(ChannelTables, LayoutsMapChannelsToTracks)
{
    for (const LayoutCase& c : LayoutCases())
    {
        DelayAudio audio;
        EXPECT_EQ(audio.ConfigureChannels(c.groups, c.codes), c.expectedTracks) << c.name;
        EXPECT_EQ(DelayAudioTestAccess{audio}.TrackChannelCounts(), c.expectedCounts) << c.name;
        for (const Mapping& m : c.probes)
        {
            // The -7 sentinels show whether a lookup that fails leaves both outputs unwritten.
            int32_t position = -7, track = -7;
            const bool mapped = audio.LookupChannel(m.channel, &position, &track);
            EXPECT_EQ(mapped, m.track != -1) << c.name << " channel " << m.channel;
            EXPECT_EQ(track, mapped ? m.track : -7) << c.name << " channel " << m.channel;
            EXPECT_EQ(position, mapped ? m.position : -7) << c.name << " channel " << m.channel;
        }
    }
}

// Rows 0 (positions) and 1 (track indexes when the group's first track is 0) of every layout,
// written out as the layouts define them; row 1 + b is row 1 with b added to each used entry.
// A group configured alone looks its channels up accordingly.
TEST(ChannelTables, PositionAndTrackRowsOfEveryLayout)
{
    // One layout code's expected row 0 (positions) and row 1 (tracks with base 0); -1 marks a
    // channel that belongs to no track.
    struct Rows
    {
        int32_t code;
        GroupRow positions;
        GroupRow tracks;
    };
    const Rows rows[] = {
        {1, {0, -1, -1, -1, -1, -1, -1, -1}, {0, -1, -1, -1, -1, -1, -1, -1}},
        {2, {0, 1, -1, -1, -1, -1, -1, -1}, {0, 0, -1, -1, -1, -1, -1, -1}},
        {3, {0, 1, 0, 1, -1, -1, -1, -1}, {0, 0, 1, 1, -1, -1, -1, -1}},
        {4, {0, 1, 0, 1, 0, 1, -1, -1}, {0, 0, 1, 1, 2, 2, -1, -1}},
        {5, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 1, 1, 2, 2, 3, 3}},
        {6, {0, 1, 2, 3, 4, 5, -1, -1}, {0, 0, 0, 0, 0, 0, -1, -1}},
        {7, {0, 1, 2, 3, 4, 5, 0, 1}, {0, 0, 0, 0, 0, 0, 1, 1}},
        {8, {0, 1, 0, 1, 2, 3, 4, 5}, {0, 0, 1, 1, 1, 1, 1, 1}},
    };
    for (const Rows& r : rows)
    {
        // Tables are indexed by code minus one. Row 1 + b serves a group whose first track is b; b
        // runs to 12 because four groups of four tracks put the last group's first track at 12.
        const LayoutRows& table = ChannelFormatTable[static_cast<size_t>(r.code - 1)];
        EXPECT_EQ(table[0], r.positions) << "code " << r.code;
        for (int32_t b = 0; b <= 12; ++b)
        {
            GroupRow shifted = r.tracks;
            for (int32_t& track : shifted)
                track = track == -1 ? -1 : track + b;
            EXPECT_EQ(table[static_cast<size_t>(1 + b)], shifted)
                << "code " << r.code << ", b " << b;
        }

        // With one group, only the first code matters, so track indexes come straight from row 1.
        DelayAudio audio;
        audio.ConfigureChannels(1, {r.code, 2, 2, 2});
        for (int32_t ch = 0; ch < kGroupChannels; ++ch)
        {
            int32_t position = -7, track = -7;
            const bool mapped = audio.LookupChannel(ch, &position, &track);
            EXPECT_EQ(mapped, r.tracks[static_cast<size_t>(ch)] != -1) << r.code << ", " << ch;
            if (mapped)
            {
                EXPECT_EQ(position, r.positions[static_cast<size_t>(ch)]) << r.code << ", " << ch;
                EXPECT_EQ(track, r.tracks[static_cast<size_t>(ch)]) << r.code << ", " << ch;
            }
        }
    }
}

TEST(ChannelTables, SecondConfigurationReplacesTheFirst)
{
    DelayAudio audio;
    // Two code-5 groups give 8 stereo tracks; reconfiguring with one mono group must then leave
    // channels 1 and 9 unmapped and a single one-channel track.
    ASSERT_EQ(audio.ConfigureChannels(2, {5, 5, 2, 2}), 8);
    ASSERT_EQ(audio.ConfigureChannels(1, {1, 2, 2, 2}), 1);
    int32_t position = 0, track = 0;
    EXPECT_FALSE(audio.LookupChannel(1, &position, &track));
    EXPECT_FALSE(audio.LookupChannel(9, &position, &track));
    EXPECT_EQ(DelayAudioTestAccess{audio}.TrackChannelCounts(), std::vector<int32_t>{1});
}

} // namespace
