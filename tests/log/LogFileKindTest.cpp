// Only a regular file is a log: what else stands at its path is neither waited for nor
// written, and the writer goes on with the next row.

#include "LogTestSupport.h"
#include "log/RegularFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{

bool makeFifo(const juce::File& file)
{
    return mkfifo(file.getFullPathName().toRawUTF8(), 0644) == 0;
}

TEST(RegularFile, OpensOnlyARegularFile)
{
    const ScratchFolder scratch;
    writeBytes(scratch.child("log.csv"), "row\n");
    ASSERT_TRUE(makeFifo(scratch.child("fifo.csv")));
    ASSERT_TRUE(juce::File("/dev/null").createSymbolicLink(scratch.child("null.csv"), false));
    ASSERT_TRUE(scratch.child("folder.csv").createDirectory());
    const struct
    {
        const char* name;
        int flags;
        const char* failure; // empty: opened
    } cases[] = {
        {"log.csv", O_RDWR, ""},
        {"new.csv", O_WRONLY | O_APPEND | O_CREAT, ""},
        {"missing.csv", O_RDWR, "No such file or directory"},
        {"fifo.csv", O_WRONLY | O_APPEND | O_CREAT, "a FIFO"},
        {"fifo.csv", O_RDWR, "a FIFO"},
        {"null.csv", O_WRONLY | O_APPEND | O_CREAT, "a character device"},
        {"folder.csv", O_RDWR, "a folder"},
    };
    for (const auto& c : cases)
    {
        const RegularFile file(scratch.child(c.name), c.flags);
        EXPECT_EQ(file.IsOpen(), *c.failure == '\0') << c.name;
        EXPECT_EQ(file.Failure(), c.failure) << c.name;
        EXPECT_TRUE(!file.IsOpen() || S_ISREG(file.Status().st_mode)) << c.name;
    }
    EXPECT_TRUE(scratch.child("new.csv").existsAsFile());
}

// A FIFO gets nothing, even with a reader at its other end, a link to a device stays a link,
// and the next row, for a regular log, is written in the same flush.
TEST(LogFileKind, OnlyRegularLogsGetRows)
{
    const ScratchFolder scratch;
    const juce::File fifo = scratch.child("fifo.csv");
    ASSERT_TRUE(makeFifo(fifo));
    const int reader = open(fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const juce::File device = scratch.child("device.csv");
    ASSERT_TRUE(juce::File("/dev/null").createSymbolicLink(device, false));

    queueRow("to-fifo", scratch.path(), "fifo");
    queueRow("to-device", scratch.path(), "device");
    const std::string row = queueRow("to-log", scratch.path(), "log");
    flush();

    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO received a row";
    close(reader);
    EXPECT_TRUE(device.isSymbolicLink());
    EXPECT_EQ(device.getLinkedTarget(), juce::File("/dev/null"));
    const std::string text = readBytes(scratch.child("log.csv"));
    EXPECT_EQ(tail(text, row.size() + 2), row + "\r\n");
}

} // namespace
