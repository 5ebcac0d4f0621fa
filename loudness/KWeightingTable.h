#pragma once

// The K-weighting filters of ITU-R BS.1770 as single-precision coefficients for the six
// supported sample rates. Each rate has two second-order stages, stage 1 (the high-frequency
// shelf) and stage 2 (the high-pass), each with a denominator {1, a1, a2} and a numerator
// {b0, b1, b2}. Read-only; shared by every meter.
struct KWeightingTable
{
    enum Group
    {
        kStage1A,
        kStage1B,
        kStage2A,
        kStage2B,
        kGroupCount
    };
    static constexpr int kRateCount = 6;
    static constexpr int kOrder = 3;

    // Sample rate of each column, in Hz: 44100, 48000, 96000, 192000, 88200, 176400.
    static const int rates[kRateCount];

    // values[group][column] holds the group's three coefficients at that column's rate.
    static const float values[kGroupCount][kRateCount][kOrder];

    // The column of `sampleRate`, or -1 when the table has none for it.
    static int ColumnOf(int sampleRate);
};
