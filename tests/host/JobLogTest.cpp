#include "host/JobLog.h"

#include <gtest/gtest.h>

namespace
{

std::string Row(const std::string& name, const std::string& pass, int first, int last,
                const std::string& integrated = "-23.0")
{
    return name + "," + pass + "," + std::to_string(first) + "," + std::to_string(last) +
           ",Stereo," + integrated +
           ",6.4,-1.2,00:01:02:12,-20.3,00:00:58:00,-17.9,00:00:59:05\n\r\n";
}

const char kBanner[] =
    "\r\n**********************************************************\r\n"
    "Name, Pass, StartingChannelIndex, EndChannelIndex, ChannelsFormat, Integrated Loudness, "
    "Loudness Range, Max True Peak, TC, Max ShortTerm Loudness, TC, Max Momentary Loudness, "
    "TC\n\r\nLog started: 5 Mar 2016 3:07:09pm\r\n\r\n";

TEST(LogRow, ReadsTheThirteenFieldsAndANameWithCommas)
{
    const std::optional<LogRow> row = ParseLogRow(
        "Programme A, take 2,Analysis,0,1,Stereo,-23.0,6.4,-1.2,00:01:02:12,-20.3,00:00:58:00,"
        "-17.9,00:00:59:05");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "Programme A, take 2");
    EXPECT_EQ(row->pass, "Analysis");
    EXPECT_EQ(row->firstChannel, 0);
    EXPECT_EQ(row->lastChannel, 1);
    EXPECT_EQ(row->integrated, "-23.0");
    EXPECT_EQ(row->truePeakTime, "00:01:02:12");
    EXPECT_EQ(row->momentaryTime, "00:00:59:05");

    for (const char* line : {"", "Log started: 5 Mar 2016 3:07:09pm",
                             "Name, Pass, StartingChannelIndex, EndChannelIndex, ChannelsFormat, "
                             "Integrated Loudness, Loudness Range, Max True Peak, TC, Max "
                             "ShortTerm Loudness, TC, Max Momentary Loudness, TC",
                             "a,Analysis,0,1,Stereo,-23.0"})
        EXPECT_FALSE(ParseLogRow(line)) << line;
}

TEST(LogRow, FindsTheLastJobOfItsName)
{
    const std::string earlier =
        Row("job", "Analysis", 0, 1, "-30.0") + Row("job", "Process", 0, 1, "-30.0");
    const std::string twoTracks = Row("job", "Analysis", 0, 1, "-20.0") +
                                  Row("other", "Analysis", 0, 0) +
                                  Row("job", "Analysis", 2, 3, "-21.0") +
                                  Row("job", "Process", 0, 1) + Row("job", "Process", 2, 3);
    const struct
    {
        const char* name;
        std::string text;
        std::vector<std::string> passes;
        std::vector<std::string> integrated;
    } cases[] = {
        {"after an earlier job",
         kBanner + earlier + twoTracks,
         {"Analysis", "Process"},
         {"-20.0", "-21.0", "-23.0", "-23.0"}},
        {"one pass",
         kBanner + earlier + Row("job", "Analysis", 0, 5, "-19.0"),
         {"Analysis"},
         {"-19.0"}},
        {"a pass missing", kBanner + Row("job", "Process", 0, 1), {"Analysis", "Process"}, {}},
        {"first track missing", Row("job", "Analysis", 2, 3), {"Analysis"}, {}},
        {"no rows", kBanner, {"Analysis"}, {}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> integrated;
        for (const LogRow& row : FindJobRows(c.text, "job", c.passes))
            integrated.push_back(row.integrated);
        EXPECT_EQ(integrated, c.integrated) << c.name;
    }
}

TEST(LogRow, LogFileFollowsThePluginsNaming)
{
    const juce::Time march5(2016, 2, 5, 15, 7, 9);
    const juce::String documents =
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName();
    const juce::String here = juce::File::getCurrentWorkingDirectory().getFullPathName();
    const struct
    {
        LogSettings settings;
        juce::String path;
    } cases[] = {
        {{"", "", "e"}, documents + "/PlenioLogs/Log5_Mar_2016.csv"},
        {{"/logs", "", "e"}, "/logs/Log5_Mar_2016.csv"},
        {{"/logs/", "report.csv", "e"}, "/logs/report.csv.csv"},
        {{"relative", "r", "e"}, here + "/relative/r.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogFileFor(c.settings, march5).getFullPathName(), c.path) << c.path;
}

} // namespace
