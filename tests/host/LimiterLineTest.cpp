// The line after the table says what the true-peak limiter did as the processing row shows it:
// held the true peaks under the ceiling at the cost of loudness, or left them above it.
#include "host/TargetCheck.h"

#include <gtest/gtest.h>

namespace
{

LogRow Row(const char* pass, const char* integrated, const char* truePeak)
{
    LogRow row;
    row.pass = pass;
    row.integrated = integrated;
    row.truePeak = truePeak;
    row.shortTerm = integrated;
    return row;
}

TEST(LimiterLine, FollowsTheProcessRow)
{
    const Targets targets{false, -16.0, -20.0, -9.0};
    const std::vector<Track> tracks = {{0, 2}};
    const std::string track = "Track 1 (channels 0-1) ";
    const struct
    {
        const char* analysed;
        const char* analysedPeak;
        const char* processed;
        const char* processedPeak;
        std::vector<std::string> lines;
    } cases[] = {
        // Limited under the ceiling at the cost of loudness.
        {"-26.0",
         "-12.0",
         "-18.0",
         "-9.2",
         {track + "ends at -18.0 LUFS programme loudness, 2.0 LU below its target of -16.0 LUFS: "
                  "the true-peak limiter held its true peaks under -9.0 dBTP at that cost."}},
        // Limited, but the row reads the true peak above the ceiling.
        {"-26.0",
         "-12.0",
         "-18.0",
         "-8.9",
         {track + "ends at -18.0 LUFS programme loudness, 2.0 LU below its target of -16.0 LUFS, "
                  "and true peaks at -8.9 dBTP, 0.1 dB above its ceiling of -9.0 dBTP: the "
                  "programme needed more limiting than the true-peak limiter gives."}},
        // On target, but above the ceiling.
        {"-26.0",
         "-20.0",
         "-16.1",
         "-7.5",
         {track + "ends with true peaks at -7.5 dBTP, 1.5 dB above its ceiling of -9.0 dBTP: "
                  "the programme needed more limiting than the true-peak limiter gives."}},
        // On target and under the ceiling: nothing to say.
        {"-26.0", "-20.0", "-16.1", "-10.0", {}},
        // At the ceiling as the log rounds it.
        {"-26.0", "-20.0", "-16.1", "-9.0", {}},
    };
    for (const auto& c : cases)
    {
        const std::vector<LogRow> rows = {Row("Analysis", c.analysed, c.analysedPeak),
                                          Row("Process", c.processed, c.processedPeak)};
        EXPECT_EQ(MissedTargets(rows, tracks, targets), c.lines) << c.processedPeak;
    }
}

} // namespace
