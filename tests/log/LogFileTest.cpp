/*
 * Checks how rows queued with queueRow and written by flush end up as bytes in a CSV log. A new
 * file gets a banner first. Folder and file name are joined into the path, and an empty folder or
 * file name falls back to a default. A file over kLimit bytes is cut at a line break before the
 * next row goes on. A write cut short by a full disk is taken back, and a row whose path cannot be
 * written is dropped without stopping later rows.
 */
#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The header line a new file begins with, compared byte for byte.
const std::string kHeader =
    "Name, Pass, StartingChannelIndex, EndChannelIndex, ChannelsFormat, Integrated Loudness, "
    "Loudness Range, Max True Peak, TC, Max ShortTerm Loudness, TC, Max Momentary Loudness, TC";
// Size in bytes above which an existing log is cut before a row is added; a file of exactly this
// size is left whole.
constexpr size_t kLimit = 131072;

// The start of a new file: a line break, 58 asterisks, the header ended by a bare "\n", an empty
// CRLF line, then the start time.
std::string banner(const std::string& started)
{
    return "\r\n" + std::string(58, '*') + "\r\n" + kHeader + "\n" + "\r\n" +
           "Log started: " + started + "\r\n";
}

// Counts the plain files directly in folder, so a file left beside the log is caught.
int countFiles(const juce::File& folder)
{
    return folder.getNumberOfChildFiles(juce::File::findFiles, "*");
}

TEST(LogFile, NewFileStartsWithTheBannerAndLaterRowsOnlyAppend)
{
    // Pins the header's length, so an edit to the literal fails here rather than as a long byte
    // mismatch below.
    ASSERT_EQ(kHeader.size(), 177u);
    const ScratchFolder folder;
    // Months count from zero, so month 2 is March: this time shows in the banner as "5 Mar 2016
    // 3:07:09pm".
    const PinnedClock clock(PinnedClock::local(2016, 2, 5, 15, 7, 9));
    const std::string first = queueRow("first", folder.path(), "job");
    const std::string second = queueRow("second", folder.path(), "job");
    flush();
    const std::string third = queueRow("third", folder.path(), "job");
    flush();

    // After the banner comes one more CRLF, then each row with its own CRLF; the third row, from a
    // later flush, follows without a second banner.
    EXPECT_EQ(readBytes(folder.child("job.csv")), banner("5 Mar 2016 3:07:09pm") + "\r\n" + first +
                                                      "\r\n" + second + "\r\n" + third + "\r\n");
}

TEST(LogFile, ExistingEmptyFileGetsNoBanner)
{
    const ScratchFolder folder;
    // An existing empty file is not treated as new: it gets only the row and its CRLF, with no
    // banner and no leading break.
    writeBytes(folder.child("empty.csv"), "");
    const std::string row = queueRow("only", folder.path(), "empty");
    flush();
    EXPECT_EQ(readBytes(folder.child("empty.csv")), row + "\r\n");
}

TEST(LogFile, FolderAndFileNameMakeThePath)
{
    struct Case
    {
        const char* folder; // below the scratch folder
        const char* fileName;
        juce::Time date;
        const char* expected; // below the scratch folder
    };
    const juce::Time march5 = PinnedClock::local(2016, 2, 5, 9, 0, 0);
    const juce::Time march15 = PinnedClock::local(2016, 2, 15, 23, 59, 59);
    // ".csv" is always appended, even to a name that already ends in it. A trailing separator is
    // not doubled. An empty name becomes Log plus the unpadded day, the month's abbreviation and
    // the year. Missing folders are created.
    const Case cases[] = {
        {"logs", "a", march5, "logs/a.csv"},
        {"logs/", "a", march5, "logs/a.csv"},
        {"logs", "report.csv", march5, "logs/report.csv.csv"},
        {"logs", "", march5, "logs/Log5_Mar_2016.csv"},
        {"logs", "", march15, "logs/Log15_Mar_2016.csv"},
        {"new/nested/folders", "b", march5, "new/nested/folders/b.csv"},
    };
    for (const Case& c : cases)
    {
        const ScratchFolder scratch;
        const PinnedClock clock(c.date);
        const std::string row = queueRow("row", scratch.path() + "/" + c.folder, c.fileName);
        flush();
        const juce::File expected = scratch.child(c.expected);
        EXPECT_TRUE(expected.existsAsFile()) << c.expected;
        // Searches the whole scratch tree, so any second file fails the case.
        EXPECT_EQ(scratch.file().findChildFiles(juce::File::findFiles, true).size(), 1)
            << c.expected;
        // Only the last row.size() + 2 bytes, the row and its CRLF, are compared, since a banner
        // may come before them.
        EXPECT_EQ(tail(readBytes(expected), row.size() + 2), row + "\r\n") << c.expected;
    }
}

TEST(LogFile, FolderWithAndWithoutSeparatorShareOneFile)
{
    const ScratchFolder scratch;
    const std::string first = queueRow("first", scratch.path() + "/logs", "shared");
    // The trailing separator must not lead to a second file: both rows land back to back at the
    // end of one.
    const std::string second = queueRow("second", scratch.path() + "/logs/", "shared");
    flush();
    const std::string rows = first + "\r\n" + second + "\r\n";
    EXPECT_EQ(tail(readBytes(scratch.child("logs/shared.csv")), rows.size()), rows);
}

TEST(LogFile, Utf8TextsKeepTheirBytes)
{
    const ScratchFolder scratch;
    const std::string name = "Pr\xC3\xB3"
                             "ba \xE2\x80\x93 \xC3\xBC"; // "Próba – ü"
    const std::string row = queueRow(name, scratch.path() + "/M\xC3\xBCsik", "l\xC3\xB6g");
    flush();
    // The path is built from the same UTF-8 bytes, so a re-encoded folder or file name would leave
    // this file missing.
    const juce::File expected = juce::File(
        juce::String::fromUTF8((scratch.path() + "/M\xC3\xBCsik/l\xC3\xB6g.csv").c_str()));
    EXPECT_EQ(tail(readBytes(expected), row.size() + 2), row + "\r\n");
}

TEST(LogFile, EmptyFolderMeansPlenioLogsInDocuments)
{
    // HOME points at a scratch folder for every test of this program.
    const juce::File expected =
        juce::File(juce::String(getenv("HOME"))).getChildFile("Documents/PlenioLogs/mine.csv");
    // A file left by an earlier run would let the check pass without a write; the cleanup at the
    // end keeps this true for the next run.
    ASSERT_FALSE(expected.exists());
    const std::string row = queueRow("row", "", "mine");
    flush();
    EXPECT_EQ(tail(readBytes(expected), row.size() + 2), row + "\r\n");
    expected.getParentDirectory().deleteRecursively();
}

// A folder that starts with "~" is a name like any other, not a home folder.
TEST(LogFile, RelativeFolderCountsFromTheCurrentFolder)
{
    const char* const folders[] = {"relative", "~", "~/logs", "~plenio-nobody/logs"};
    for (const char* folder : folders)
    {
        const ScratchFolder scratch;
        // The working folder is put back before any check, so a failing case does not leave later
        // tests inside a removed scratch folder.
        const juce::File previous = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE(scratch.file().setAsCurrentWorkingDirectory());
        queueRow("row", folder, "r");
        flush();
        previous.setAsCurrentWorkingDirectory();
        const juce::File expected(scratch.path() + "/" + folder + "/r.csv");
        EXPECT_TRUE(expected.existsAsFile()) << folder;
    }
}

// A full disk, made by a file size limit in a child process, cuts the row short; what it
// wrote is taken back, and the next row, once there is room, starts on a line of its own.
// Rows shorter and longer than the writer's buffer reach the file in different ways.
TEST(LogFile, RowCutShortIsTakenBack)
{
    const std::string names[] = {"cut short", std::string(400, 'n')};
    for (const std::string& name : names)
    {
        const ScratchFolder folder;
        const juce::File log = folder.child("full.csv");
        // The earlier content ends in CRLF, so once the cut row is taken back the next row needs
        // no break of its own.
        const std::string before = "earlier row\n\r\n";
        writeBytes(log, before);
        const int status = inChild(
            [&]
            {
                signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails instead
                // Leaves room for only 40 more bytes, less than the row needs.
                const rlimit limit{before.size() + 40, before.size() + 40};
                // A failed setrlimit ends the child with 1, which the status check reports.
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return 1;
                queueRow(name, folder.path(), "full");
                flush();
                return 0;
            });
        ASSERT_EQ(status, 0);
        EXPECT_EQ(readBytes(log), before) << name.size() << "-byte name";

        const std::string row = queueRow("next", folder.path(), "full");
        flush();
        EXPECT_EQ(readBytes(log), before + row + "\r\n") << name.size() << "-byte name";
    }
}

// size bytes of 'a' with the given bytes placed at the given offsets.
std::string filled(size_t size, const std::vector<std::pair<size_t, char>>& marks)
{
    std::string bytes(size, 'a');
    for (const auto& [offset, byte] : marks)
        bytes[offset] = byte;
    return bytes;
}

std::vector<std::pair<size_t, char>> breaksEvery(size_t step, size_t size)
{
    std::vector<std::pair<size_t, char>> marks;
    for (size_t offset = step; offset < size; offset += step)
        marks.emplace_back(offset, '\n');
    return marks;
}

TEST(LogFile, LongFileIsCutBeforeTheRowIsAppended)
{
    constexpr size_t kWhole = std::string::npos;
    struct Case
    {
        const char* what;
        std::string before;
        size_t keptFrom; // kWhole: the file is left as it was
    };
    // Only a file over kLimit is cut. The kept part starts at the first '\r' or '\n' at or after
    // offset size - kLimit, that break included. With no such break, or with a zero byte before
    // it, the file is kept whole. Far over: 300000 - 131072 = 168928, the next break is at 169000,
    // and 131000 bytes remain.
    const Case cases[] = {
        {"exactly the limit", filled(kLimit, {{10, '\n'}, {100000, '\n'}}), kWhole},
        {"one byte over, break further on", filled(kLimit + 1, {{0, '\n'}, {500, '\n'}}), 500},
        {"one byte over, CR right at the offset", filled(kLimit + 1, {{1, '\r'}, {50, '\n'}}), 1},
        {"no line break at all", filled(kLimit + 1, {}), kWhole},
        {"line break only before the offset", filled(kLimit + 1, {{0, '\n'}}), kWhole},
        {"zero byte before the first break", filled(kLimit + 1, {{10, '\0'}, {20, '\n'}}), kWhole},
        {"far over", filled(300000, breaksEvery(100, 300000)), 169000},
    };
    for (const Case& c : cases)
    {
        const ScratchFolder folder;
        writeBytes(folder.child("long.csv"), c.before);
        const std::string row = queueRow("row", folder.path(), "long");
        flush();
        const std::string kept = c.keptFrom == kWhole ? c.before : c.before.substr(c.keptFrom);
        // Every fixture ends within a line, so the row starts a line of its own.
        EXPECT_TRUE(readBytes(folder.child("long.csv")) == kept + "\r\n" + row + "\r\n") << c.what;
        // Exactly one file must remain, so anything used for the cut must be gone.
        EXPECT_EQ(countFiles(folder.file()), 1) << c.what << ": temporary file left behind";
    }
}

TEST(LogFile, UnwritableRowIsDroppedAndTheNextIsWritten)
{
    const ScratchFolder scratch;
    // A regular file where a folder is needed, and below a folder where the log file is needed,
    // give two rows that cannot be written.
    writeBytes(scratch.child("blocker"), "not a folder");
    ASSERT_TRUE(scratch.child("taken.csv").createDirectory());

    queueRow("under a file", scratch.path() + "/blocker/sub", "lost");
    queueRow("onto a folder", scratch.path(), "taken");
    const std::string good = queueRow("good", scratch.path(), "good");
    // The failing rows share a flush with the good one and must not stop it; the later flush shows
    // that writing still goes on.
    flush();
    const std::string later = queueRow("later", scratch.path(), "good");
    flush();

    EXPECT_EQ(readBytes(scratch.child("blocker")), "not a folder");
    EXPECT_TRUE(scratch.child("taken.csv").isDirectory());
    EXPECT_EQ(scratch.child("taken.csv").getNumberOfChildFiles(juce::File::findFilesAndDirectories),
              0);
    const std::string text = readBytes(scratch.child("good.csv"));
    const std::string rows = good + "\r\n" + later + "\r\n";
    EXPECT_EQ(tail(text, rows.size()), rows);
    EXPECT_EQ(text.find("under a file"), std::string::npos);
    EXPECT_EQ(text.find("onto a folder"), std::string::npos);
}

} // namespace
