// A trim replaces the log whole: a reader sees the old log or the new one, never half of each,
// a writer killed during a trim leaves the log whole, and what a killed writer leaves behind
// is removed by the next trim.

#include "LockHolder.h"
#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr size_t kLimit = 131072;

std::string fillerPastTheLimit()
{
    std::string text;
    for (int n = 0; text.size() <= kLimit + 1000; ++n)
        text += "filler " + std::to_string(n) + "\r\n";
    return text;
}

// A name whose text order is the order of writing: round and row, zero-padded.
std::string orderedName(const char* prefix, int round, int row)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%03d-%06d", prefix, round, row);
    return name;
}

// What is wrong with a log that started as filler and then got rows whose names start with
// prefix, in their text order; empty when nothing is. A whole log holds the filler or what a
// trim keeps of it and the rows (from a line break on), then every later row whole, each once,
// in order.
std::string problemWith(const std::string& text, const std::string& filler,
                        const std::string& prefix)
{
    const size_t first = text.find(prefix);
    const std::string remnant = text.substr(0, std::min(first, text.size()));
    const bool fillerTail =
        remnant == filler || remnant.empty() ||
        (remnant == tail(filler, remnant.size()) && (remnant[0] == '\r' || remnant[0] == '\n'));
    const bool rowTail = remnant == "\n\r\n" || remnant == "\r\n" || remnant == "\n";
    if (!fillerTail && !rowTail)
        return "the log starts with " + remnant.substr(0, 80);
    std::string previous;
    for (size_t at = first; at < text.size();)
    {
        const std::string name = text.substr(at, text.find(',', at) - at);
        const std::string row = rowText(name) + "\r\n";
        if (text.compare(at, row.size(), row) != 0)
            return "not a whole row at " + std::to_string(at) + ": " + text.substr(at, 120);
        if (name <= previous)
            return name + " after " + previous;
        previous = name;
        at += row.size();
    }
    return {};
}

int leftoversIn(const ScratchFolder& scratch)
{
    return scratch.file().getNumberOfChildFiles(juce::File::findFiles, ".log.csv.trim-*");
}

// A writer that is killed, again and again, while it appends rows to a log past its limit
// (so that it trims before every row) leaves the log whole each time; the temporary files of
// the trims it was killed in go with the next trim.
TEST(LogTrim, WriterKilledWhileTrimmingLeavesTheLogWhole)
{
    constexpr int kRounds = 30;
    const ScratchFolder scratch;
    const juce::File log = scratch.child("log.csv");
    const std::string filler = fillerPastTheLimit();
    writeBytes(log, filler);
    VornSingletonLoudnessLogger::getInstance(); // made once, before the writers share it

    for (int round = 0; round < kRounds; ++round)
    {
        const pid_t writer = startChild(
            [&, round]
            {
                for (int row = 0;; ++row)
                {
                    queueRow(orderedName("killed", round, row), scratch.path(), "log");
                    flush();
                }
                return 0;
            });
        usleep(useconds_t(2000 + 1000 * (round % 9))); // a different moment every round
        kill(writer, SIGKILL);
        waitForChild(writer);
        ASSERT_EQ(problemWith(readBytes(log), filler, "killed"), "") << "round " << round;
    }

    for (int row = 0; row < 3; ++row) // at least one trim
    {
        queueRow(orderedName("killed", kRounds, row), scratch.path(), "log");
        flush();
    }
    EXPECT_EQ(problemWith(readBytes(log), filler, "killed"), "");
    EXPECT_EQ(leftoversIn(scratch), 0);
}

// A trim removes its log's temporary files that nobody holds, and nothing else: not the one
// another process is writing, not another log's, not a name of another pattern.
TEST(LogTrim, NextTrimRemovesOnlyAbandonedTemporaryFiles)
{
    const ScratchFolder scratch;
    const std::string filler = fillerPastTheLimit();
    writeBytes(scratch.child("log.csv"), filler);
    const char* abandoned = ".log.csv.trim-abc123";
    const char* kept[] = {
        ".log.csv.trim-def456",   // held by a writer that is still trimming
        ".other.csv.trim-abc123", // another log's
        ".log.csv.trim-abc1234",  // not what a trim names its files
        ".log.csv.Ab12Cd",        // another program's temporary file
    };
    writeBytes(scratch.child(abandoned), "half a trim");
    for (const char* name : kept)
        writeBytes(scratch.child(name), "someone else's");
    const LockHolder stillTrimming(scratch.child(kept[0]).getFullPathName().toStdString(), LOCK_EX);
    ASSERT_TRUE(stillTrimming.IsHolding());

    const std::string row = queueRow("row", scratch.path(), "log");
    flush();

    EXPECT_FALSE(scratch.child(abandoned).exists());
    for (const char* name : kept)
        EXPECT_EQ(readBytes(scratch.child(name)), "someone else's") << name;
    const std::string text = readBytes(scratch.child("log.csv"));
    EXPECT_LT(text.size(), filler.size());
    EXPECT_EQ(tail(text, row.size() + 2), row + "\r\n");
}

// Programs that read the log while jobs write it (the host reading its rows back, a
// spreadsheet, a monitoring script) never see a row twice, however often they read.
TEST(LogTrim, ReaderNeverSeesARowTwiceWhileProcessesTrim)
{
    constexpr int kWriters = 4;
    constexpr int kRows = 40;
    const ScratchFolder scratch;
    const juce::File log = scratch.child("log.csv");
    writeBytes(log, fillerPastTheLimit());
    VornSingletonLoudnessLogger::getInstance();

    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer)
        writers.push_back(startChild(
            [&, writer]
            {
                for (int row = 0; row < kRows; ++row)
                {
                    queueRow(orderedName("reader", writer, row), scratch.path(), "log");
                    flush();
                }
                return 0;
            }));
    int reads = 0;
    for (int running = kWriters; running > 0; ++reads)
    {
        const std::string twice = nameSeenTwice(readBytes(log), "reader");
        ASSERT_EQ(twice, "") << "read " << reads << " saw a row twice";
        for (pid_t& writer : writers)
            if (writer > 0 && waitpid(writer, nullptr, WNOHANG) == writer)
            {
                writer = 0;
                --running;
            }
    }
    RecordProperty("reads", std::to_string(reads));
    const std::string text = readBytes(log);
    for (int writer = 0; writer < kWriters; ++writer)
        for (int row = 0; row < kRows; ++row)
            EXPECT_NE(text.find(rowText(orderedName("reader", writer, row))), std::string::npos);
}

} // namespace
