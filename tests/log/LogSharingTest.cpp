// Several processes writing one log at once, as parallel jobs write the default log.

#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr size_t kLimit = 131072;

std::string rowName(int process, int row)
{
    return "process" + std::to_string(process) + "-row" + std::to_string(row);
}

// The log starts a little under its limit, so that the rows soon push it past and every later
// row trims it. All the rows together stay far below the limit: a trim may cut the filler the
// log starts with but never a row. So the log must end in every row of every process, each
// whole, on its own line and once, each process's rows in their order, after a remnant of the
// filler that starts at one of its line breaks.
TEST(LogSharing, ProcessesWritingOneLogNearItsLimitLoseNoRow)
{
    constexpr int kProcesses = 20;
    constexpr int kRows = 10;
    const ScratchFolder folder;
    const juce::File log = folder.child("shared.csv");
    std::string filler;
    for (int n = 0; filler.size() < kLimit - 4096; ++n)
        filler += "filler " + std::to_string(n) + "\r\n";
    writeBytes(log, filler);

    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process)
        children.push_back(startChild(
            [&, process]
            {
                for (int row = 0; row < kRows; ++row)
                {
                    queueRow(rowName(process, row), folder.path(), "shared");
                    flush(); // one append, and one trim once past the limit, per row
                }
                return 0;
            }));
    for (const pid_t child : children)
        ASSERT_EQ(waitForChild(child), 0);

    const std::string text = readBytes(log);
    const size_t firstRow = text.find("process");
    ASSERT_NE(firstRow, std::string::npos);
    const std::string remnant = text.substr(0, firstRow);
    EXPECT_LT(remnant.size(), filler.size()) << "no trim happened";
    EXPECT_TRUE(remnant.empty() || remnant == tail(filler, remnant.size()))
        << "the filler's remnant is not its end";
    EXPECT_TRUE(remnant.empty() || remnant[0] == '\r' || remnant[0] == '\n');

    std::vector<int> nextRow(kProcesses, 0);
    size_t at = firstRow;
    while (at < text.size())
    {
        const size_t dash = text.find("-row", at);
        ASSERT_NE(dash, std::string::npos) << "not a row at " << at;
        const int process = std::atoi(text.c_str() + at + 7);
        ASSERT_TRUE(process >= 0 && process < kProcesses) << "not a row at " << at;
        const std::string row =
            rowText(rowName(process, nextRow[process])) + "\r\n"; // the row due next
        ASSERT_EQ(text.compare(at, row.size(), row), 0)
            << "at " << at << ", expected " << row << "found " << text.substr(at, row.size());
        ++nextRow[process];
        at += row.size();
    }
    for (int process = 0; process < kProcesses; ++process)
        EXPECT_EQ(nextRow[process], kRows) << "rows of process " << process;
}

} // namespace
