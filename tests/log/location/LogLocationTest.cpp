// Where the log lies, the one rule the writer and the host's read-back share.

#include "log/LogLocation.h"
#include "log/DocumentsFolder.h"

#include <gtest/gtest.h>

namespace
{

TEST(LogLocation, FolderAndFileNameMakeThePath)
{
    // juce::Time counts months from 0, so this is 5 March 2016, which the default name spells as
    // "Log5_Mar_2016" with no leading zero.
    const juce::Time march5(2016, 2, 5, 15, 7, 9);
    const juce::String documents = userDocumentsFolder().getFullPathName();
    const juce::String here = juce::File::getCurrentWorkingDirectory().getFullPathName();
    const struct
    {
        const char* folder;
        const char* fileName;
        // The cases show an empty folder means Documents/PlenioLogs, ".csv" is appended even when
        // present, and relative folders, "~" included, resolve against the working directory
        // without tilde expansion.
        juce::String path;
    } cases[] = {
        {"", "", documents + "/PlenioLogs/Log5_Mar_2016.csv"},
        {"", "report", documents + "/PlenioLogs/report.csv"},
        {"/logs", "", "/logs/Log5_Mar_2016.csv"},
        {"/logs/", "report.csv", "/logs/report.csv.csv"},
        {"relative", "r", here + "/relative/r.csv"},
        {"~/logs", "r", here + "/~/logs/r.csv"},
        {"~", "r", here + "/~/r.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logFileFor(c.folder, c.fileName, march5).getFullPathName(), c.path) << c.path;
    EXPECT_EQ(defaultLogFileName(juce::Time(2016, 2, 15, 0, 0, 0)), "Log15_Mar_2016");
}

TEST(LogLocation, AFolderEndsInOneSlash)
{
    const struct
    {
        const char* folder;
        const char* ended;
    } cases[] = {{"/logs", "/logs/"}, {"/logs/", "/logs/"}, {"logs", "logs/"}, {"/", "/"},
                 {"", "/"},           {"a\\", "a\\/"}};
    for (const auto& c : cases)
    {
        juce::String folder = c.folder;
        appendFolderSeparator(folder);
        EXPECT_EQ(folder, c.ended) << c.folder;
    }
}

TEST(LogLocation, AFileNameNeverLeavesTheFolder)
{
    for (const char* name : {"", "log", "report.csv", "...", " ", "a b", "~"})
        EXPECT_TRUE(isLogFileName(name)) << name;
    // Any name holding either slash, or exactly "." or "..", is rejected; "..." and "~" pass.
    for (const char* name : {".", "..", "a/b", "a\\b", "/", "\\", "../log"})
        EXPECT_FALSE(isLogFileName(name)) << name;
}

} // namespace
