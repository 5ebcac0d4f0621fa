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

// Whether part is the first part of a row whose name starts with prefix (a name cut short
// included), and not the whole row.
bool isFirstPartOfARow(const std::string& part, const std::string& prefix)
{
    const size_t comma = part.find(',');
    if (comma == std::string::npos)
        return part.compare(0, prefix.size(), prefix, 0, part.size()) == 0 &&
               part.find_first_not_of("0123456789-", std::min(prefix.size(), part.size())) ==
                   std::string::npos;
    const std::string row = rowText(part.substr(0, comma)) + "\r\n";
    return part.size() < row.size() && row.compare(0, part.size(), part) == 0;
}

// The length of the first part of a row that a writer killed in the middle of its write left
// at at, with what completes its line (CR LF, or LF after a CR, written by the next writer
// with its row, or only the CR when that writer was killed too); 0 when the text there is not
// such a part standing alone on its line.
size_t cutRowAt(const std::string& text, size_t at, const std::string& prefix)
{
    const size_t lineEnd = text.find('\n', at);
    const size_t end = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    std::string part = text.substr(at, end - at);
    for (const std::string completion : {"\r\n", "\r"})
        if (!isFirstPartOfARow(part, prefix) && part.size() >= completion.size() &&
            tail(part, completion.size()) == completion)
            part.resize(part.size() - completion.size());
    return isFirstPartOfARow(part, prefix) ? end - at : 0;
}

// The writing round of an ordered name (its prefix and round number).
std::string roundOf(const std::string& name, const std::string& prefix)
{
    return name.substr(0, prefix.size() + 3);
}

// Where the rows begin: the first line that starts like a row named with prefix (or a row cut
// short in its name); the end of the text when no line does.
size_t firstRowIn(const std::string& text, const std::string& prefix)
{
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
    {
        const size_t lineEnd = std::min(text.find_first_of("\r\n", at), text.size());
        const size_t n = std::min(prefix.size(), lineEnd - at);
        if (n > 0 && text.compare(at, n, prefix, 0, n) == 0)
            return at;
        if (text.find('\n', at) == std::string::npos)
            break;
    }
    return text.size();
}

// What is wrong with a log that started as filler and then got rows whose names start with
// prefix, in their text order; empty when nothing is. A whole log holds the filler or what a
// trim keeps of it and the rows (from a line break on), then every later row whole, each once,
// in order; only a writer killed in the middle of its write may leave the first part of its
// last row, alone on its line, and the next row starts a line of its own.
std::string problemWith(const std::string& text, const std::string& filler,
                        const std::string& prefix)
{
    const size_t first = firstRowIn(text, prefix);
    const std::string remnant = text.substr(0, std::min(first, text.size()));
    const bool fillerTail =
        remnant == filler || remnant.empty() ||
        (remnant == tail(filler, remnant.size()) && (remnant[0] == '\r' || remnant[0] == '\n'));
    const bool rowTail = remnant == "\n\r\n" || remnant == "\r\n" || remnant == "\n";
    if (!fillerTail && !rowTail)
        return "the log starts with " + remnant.substr(0, 80);
    std::string previous;
    std::string cutRound; // the round whose killed writer left part of a row
    for (size_t at = first; at < text.size();)
    {
        const std::string name = text.substr(at, text.find_first_of(",\r\n", at) - at);
        const std::string row = rowText(name) + "\r\n";
        if (text.compare(at, row.size(), row) != 0)
        {
            const size_t cut = cutRowAt(text, at, prefix);
            if (cut == 0)
                return "not a whole row at " + std::to_string(at) + ": " + text.substr(at, 120);
            cutRound = roundOf(text.substr(at, cut), prefix);
            at += cut;
            continue;
        }
        if (name <= previous)
            return name + " after " + previous;
        if (!cutRound.empty() && roundOf(name, prefix) <= cutRound)
            return name + " after a cut row of its own round";
        previous = name;
        cutRound.clear();
        at += row.size();
    }
    return {};
}

int leftoversIn(const ScratchFolder& scratch)
{
    return scratch.file().getNumberOfChildFiles(juce::File::findFiles, ".log.csv.trim-*");
}

// A writer that is killed, again and again, while it appends rows to a log past its limit
// (so that it trims before every row) leaves the log whole each time, but for the first part
// of its last row on a line of its own; the temporary files of the trims it was killed in go
// with the next trim.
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

// A writer killed in the middle of its write can leave the first part of its row at the end of
// the log. The next row starts a line of its own after it, and the part stays.
TEST(LogTrim, RowAfterACutRowStartsALineOfItsOwn)
{
    const std::string earlier = rowText("earlier") + "\r\n";
    const std::string cut = rowText("cut") + "\r\n";
    const struct
    {
        std::string end;        // how the log ends
        std::string completion; // what the next row must follow it with
    } cases[] = {
        {earlier, ""},
        {earlier + cut.substr(0, 20), "\r\n"},
        {earlier + cut.substr(0, cut.size() - 2), ""},
        {earlier + cut.substr(0, cut.size() - 1), "\n"},
        {"a line of another program", "\r\n"},
    };
    for (const auto& c : cases)
    {
        const ScratchFolder scratch;
        const juce::File log = scratch.child("log.csv");
        writeBytes(log, c.end);
        const std::string row = queueRow("next", scratch.path(), "log");
        flush();
        EXPECT_EQ(readBytes(log), c.end + c.completion + row + "\r\n") << c.end;
    }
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
