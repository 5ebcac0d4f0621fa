// Several processes writing one log at once, as parallel jobs write the default log.

#include "LogTestSupport.h"
#include "UnloadableLogger.h"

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

// Each process loads a logger, queues and flushes its rows one by one and unloads the logger,
// as a job loads the plug-in, ends passes and unloads it. A row that misses the folder's lock
// waits for a later flush, at the latest the one at unloading.
void writeFromProcesses(const ScratchFolder& folder, int processes, int rows)
{
    std::vector<pid_t> children;
    for (int process = 0; process < processes; ++process)
        children.push_back(startChild(
            [&, process]
            {
                UnloadableLogger logger;
                if (!logger.IsLoaded())
                    return 1;
                for (int row = 0; row < rows; ++row)
                {
                    logger.QueueRow(folder.path(), "shared", rowName(process, row));
                    logger.Flush(); // one append, and one trim once past the limit, per row
                }
                return logger.Unload() ? 0 : 2;
            }));
    for (const pid_t child : children)
        ASSERT_EQ(waitForChild(child), 0);
}

// What is wrong with a log that started as filler and then got rows of processes from the
// processes, rows each; empty when nothing is. The rows together stay far below the limit: a
// trim may cut the filler but never a row. So the log must end in every row of every process,
// each whole, on its own line and once, each process's rows in their order, after a remnant
// of the filler that starts at one of its line breaks.
std::string problemWith(const std::string& text, const std::string& filler, int processes, int rows)
{
    const size_t firstRow = text.find("process");
    if (firstRow == std::string::npos)
        return "no row";
    const std::string remnant = text.substr(0, firstRow);
    if (remnant.size() >= filler.size())
        return "no trim happened";
    if (!remnant.empty() &&
        (remnant != tail(filler, remnant.size()) || (remnant[0] != '\r' && remnant[0] != '\n')))
        return "the filler's remnant is not its end";

    std::vector<int> nextRow(size_t(processes), 0);
    for (size_t at = firstRow; at < text.size();)
    {
        const int process = std::atoi(text.c_str() + at + 7);
        if (text.compare(at, 7, "process") != 0 || process < 0 || process >= processes)
            return "not a row at " + std::to_string(at) + ": " + text.substr(at, 80);
        const std::string row =
            UnloadableLogger::RowText(rowName(process, nextRow[size_t(process)])) + "\r\n";
        if (text.compare(at, row.size(), row) != 0)
            return "at " + std::to_string(at) + ", expected " + row + "found " +
                   text.substr(at, row.size());
        ++nextRow[size_t(process)];
        at += row.size();
    }
    for (int process = 0; process < processes; ++process)
        if (nextRow[size_t(process)] != rows)
            return std::to_string(nextRow[size_t(process)]) + " rows of process " +
                   std::to_string(process);
    return {};
}

std::string fillerOf(size_t size)
{
    std::string filler;
    for (int n = 0; filler.size() < size; ++n)
        filler += "filler " + std::to_string(n) + "\r\n";
    return filler;
}

// Many processes, a log near or past its limit so that (nearly) every row trims it first:
// every row arrives once and whole, however long the others hold the folder's lock.
TEST(LogSharing, ProcessesWritingOneLogNearItsLimitLoseNoRow)
{
    const struct
    {
        int processes;
        int rows;
        size_t fillerSize;
    } cases[] = {
        {20, 10, kLimit - 4096}, // the rows soon push it past
        {60, 4, kLimit + 1},     // every row trims
    };
    for (const auto& c : cases)
    {
        const ScratchFolder folder;
        const juce::File log = folder.child("shared.csv");
        const std::string filler = fillerOf(c.fillerSize);
        writeBytes(log, filler);
        writeFromProcesses(folder, c.processes, c.rows);
        EXPECT_EQ(problemWith(readBytes(log), filler, c.processes, c.rows), "")
            << c.processes << " processes";
    }
}

} // namespace
