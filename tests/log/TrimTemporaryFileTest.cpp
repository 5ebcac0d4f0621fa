// The temporary file that replaces a trimmed log, seen on its own: what it replaces, what it
// keeps of the old log's identity, and the rows it catches up.

#include "log/TrimTemporaryFile.h"
#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{

struct stat statusOf(const juce::File& file)
{
    struct stat status = {};
    stat(file.getFullPathName().toRawUTF8(), &status);
    return status;
}

// A writer that waited for the folder's lock in vain appends without it, to the old log while
// the trim runs and to the new one after the rename: neither row is lost, and the new one's
// row is not written over.
TEST(TrimTemporaryFile, ReplacesTheLogAndCatchesUpWithRowsAppendedMeanwhile)
{
    const ScratchFolder scratch;
    const juce::File log = scratch.child("log.csv");
    writeBytes(log, "old part\r\nkept part\r\n");
    chmod(log.getFullPathName().toRawUTF8(), 0604);
    const int old = open(log.getFullPathName().toRawUTF8(), O_RDWR | O_APPEND);
    ASSERT_GE(old, 0);
    const struct stat before = statusOf(log);
    const juce::int64 readEnd = before.st_size;

    {
        TrimTemporaryFile replacement(log);
        ASSERT_TRUE(replacement.IsOpen());
        ASSERT_EQ(write(old, "late row\r\n", 10), 10); // after the trim read the old log
        ASSERT_TRUE(replacement.ReplaceTarget("\r\nkept part\r\n", old, before));
        const struct stat after = statusOf(log);
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        const int current = open(log.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND);
        ASSERT_EQ(write(current, "new row\r\n", 9), 9); // after the rename
        close(current);
        replacement.CatchUp(old, readEnd);
    }
    close(old);
    EXPECT_EQ(readBytes(log), "\r\nkept part\r\nnew row\r\nlate row\r\n");
    EXPECT_EQ(scratch.file().getNumberOfChildFiles(juce::File::findFiles), 1);
}

// A rename acts on a name: when the log's name came to stand for another file after the log
// was read (a link planted, another process's trim), that file is not replaced.
TEST(TrimTemporaryFile, ReplacesNothingButTheLogThatWasRead)
{
    const ScratchFolder scratch;
    const juce::File log = scratch.child("log.csv");
    writeBytes(log, "old part\r\nkept part\r\n");
    const int old = open(log.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE(old, 0);
    const struct stat before = statusOf(log);
    const juce::File other = scratch.child("other.csv");
    writeBytes(other, "another file\n");
    ASSERT_EQ(rename(other.getFullPathName().toRawUTF8(), log.getFullPathName().toRawUTF8()), 0);

    {
        TrimTemporaryFile replacement(log);
        ASSERT_TRUE(replacement.IsOpen());
        EXPECT_FALSE(replacement.ReplaceTarget("\r\nkept part\r\n", old, before));
    }
    close(old);
    EXPECT_EQ(readBytes(log), "another file\n");
    EXPECT_EQ(scratch.file().getNumberOfChildFiles(juce::File::findFiles), 1);
}

// A temporary file that never replaced its log goes with its object.
TEST(TrimTemporaryFile, IsRemovedUnlessItReplacedTheLog)
{
    const ScratchFolder scratch;
    const juce::File log = scratch.child("log.csv");
    writeBytes(log, "row\r\n");
    {
        const TrimTemporaryFile replacement(log);
        ASSERT_TRUE(replacement.IsOpen());
        EXPECT_EQ(scratch.file().getNumberOfChildFiles(juce::File::findFiles, ".log.csv.trim-*"),
                  1);
    }
    EXPECT_EQ(scratch.file().getNumberOfChildFiles(juce::File::findFiles), 1);
    EXPECT_EQ(readBytes(log), "row\r\n");
}

} // namespace
