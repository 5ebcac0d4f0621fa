// A log past its size limit is replaced by its trimmed copy, which keeps its permissions, its
// owner and group, and the symbolic links to it; a log with other hard links, or in a folder
// that takes no new file, is trimmed in place; a log its writer may not write is left exactly
// as it is.

#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace
{

constexpr size_t kLimit = 131072;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr int kCannotDropPrivileges = 77;

// Lines of an old log, a little past the size limit.
std::string logPastTheLimit()
{
    std::string text;
    for (int n = 0; text.size() <= kLimit + 1000; ++n)
        text += "old row " + std::to_string(n) + "\r\n";
    return text;
}

// What a trim keeps of text: its part from the first line break within its last kLimit bytes.
std::string lastPart(const std::string& text)
{
    return text.substr(text.find_first_of("\r\n", text.size() - kLimit));
}

struct Identity
{
    dev_t device;
    ino_t inode;
    mode_t mode;
    uid_t owner;
    gid_t group;
    nlink_t links;

    bool operator==(const Identity& o) const
    {
        return device == o.device && inode == o.inode && mode == o.mode && owner == o.owner &&
               group == o.group && links == o.links;
    }
};

Identity identityOf(const juce::File& file)
{
    struct stat s = {};
    stat(file.getFullPathName().toRawUTF8(), &s);
    return {s.st_dev, s.st_ino, s.st_mode, s.st_uid, s.st_gid, s.st_nlink};
}

bool isSymbolicLink(const juce::File& file)
{
    struct stat s = {};
    return lstat(file.getFullPathName().toRawUTF8(), &s) == 0 && S_ISLNK(s.st_mode);
}

void setMode(const juce::File& file, mode_t mode)
{
    chmod(file.getFullPathName().toRawUTF8(), mode);
}

// Hands the file to the unprivileged user; only root can.
void giveToNobody(const juce::File& file)
{
    if (geteuid() == 0)
    {
        ASSERT_EQ(chown(file.getFullPathName().toRawUTF8(), kNobody, kNoGroup), 0);
    }
}

TEST(LogFileIdentity, TrimKeepsModeOwnerAndLinks)
{
    struct Case
    {
        const char* what;
        mode_t mode;
        bool othersFile; // owned by another user (when the test may hand it over)
        bool hardLink;   // a second name for the log
        bool symbolicLink;
        bool replaced; // a new file takes the log's place; else the log is cut in place
    };
    const Case cases[] = {
        {"its own mode and owner", 0640, true, false, false, true},
        {"a second hard link", 0644, false, true, false, false},
        {"a symbolic link to the log", 0604, false, false, true, true},
    };
    const std::string before = logPastTheLimit();
    for (const Case& c : cases)
    {
        const ScratchFolder scratch;
        const juce::File logs = scratch.child("logs");
        ASSERT_TRUE(logs.createDirectory());
        const juce::File path = logs.getChildFile("log.csv"); // where the rows go
        const juce::File log = c.symbolicLink ? scratch.child("target.csv") : path;
        writeBytes(log, before);
        setMode(log, c.mode);
        if (c.othersFile)
            giveToNobody(log);
        const juce::File second = scratch.child("second.csv");
        ASSERT_TRUE(!c.symbolicLink || log.createSymbolicLink(path, false)) << c.what;
        ASSERT_TRUE(!c.hardLink || link(log.getFullPathName().toRawUTF8(),
                                        second.getFullPathName().toRawUTF8()) == 0)
            << c.what;
        const Identity identity = identityOf(log);

        const std::string row = queueRow("row", logs.getFullPathName().toStdString(), "log");
        flush();

        const Identity after = identityOf(log);
        EXPECT_EQ(after.inode != identity.inode, c.replaced) << c.what;
        EXPECT_EQ(after.device, identity.device) << c.what;
        EXPECT_EQ(after.mode, identity.mode) << c.what;
        EXPECT_EQ(after.owner, identity.owner) << c.what;
        EXPECT_EQ(after.group, identity.group) << c.what;
        EXPECT_EQ(after.links, identity.links) << c.what;
        EXPECT_TRUE(readBytes(log) == lastPart(before) + row + "\r\n") << c.what;
        EXPECT_TRUE(!c.hardLink || readBytes(second) == readBytes(log)) << c.what;
        EXPECT_TRUE(!c.symbolicLink || isSymbolicLink(path)) << c.what;
        EXPECT_EQ(logs.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1) << c.what;
        EXPECT_EQ(scratch.file().getNumberOfChildFiles(juce::File::findFilesAndDirectories),
                  1 + (c.symbolicLink ? 1 : 0) + (c.hardLink ? 1 : 0))
            << c.what << ": a temporary file was left";
    }
}

// Root writes any file, so the writer runs as the unprivileged user in a child process and
// writes a row named "row" to log.csv in folder.
int writeRowAsUnprivilegedUser(const std::string& folder)
{
    return inChild(
        [&]
        {
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0))
                return kCannotDropPrivileges;
            queueRow("row", folder, "log");
            flush();
            return 0;
        });
}

TEST(LogFileIdentity, LogThatMayNotBeWrittenStaysAsItIs)
{
    struct Case
    {
        const char* what;
        std::string before;
        mode_t mode;
        bool writersOwn; // false: another user's log, which only root can set up
    };
    const Case cases[] = {
        {"read-only, past the limit", logPastTheLimit(), 0444, true},
        {"read-only, under the limit", "earlier row\n\r\n", 0444, true},
        {"another user's, past the limit", logPastTheLimit(), 0644, false},
    };
    for (const Case& c : cases)
    {
        if (!c.writersOwn && geteuid() != 0)
            continue; // the test cannot make a file that is not its own
        const ScratchFolder scratch;
        setMode(scratch.file(), 0777); // the folder itself is open to the writer
        const juce::File log = scratch.child("log.csv");
        writeBytes(log, c.before);
        if (c.writersOwn)
            giveToNobody(log);
        setMode(log, c.mode);
        const Identity identity = identityOf(log);

        const int status = writeRowAsUnprivilegedUser(scratch.path());
        if (status == kCannotDropPrivileges)
            GTEST_SKIP() << "cannot drop privileges to uid " << kNobody;
        ASSERT_EQ(status, 0) << c.what;

        EXPECT_TRUE(identityOf(log) == identity) << c.what << ": the log became another file";
        EXPECT_TRUE(readBytes(log) == c.before) << c.what << ": the log was changed";
        EXPECT_EQ(scratch.file().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1)
            << c.what;
    }
}

// A folder the writer may not add to cannot take the temporary file, but the log in it can
// still be written: it is trimmed in place.
TEST(LogFileIdentity, LogInAFolderThatTakesNoNewFileIsTrimmedInPlace)
{
    const std::string before = logPastTheLimit();
    const ScratchFolder scratch;
    const juce::File log = scratch.child("log.csv");
    writeBytes(log, before);
    giveToNobody(log);
    setMode(log, 0666);
    setMode(scratch.file(), 0555);
    const Identity identity = identityOf(log);

    const int status = writeRowAsUnprivilegedUser(scratch.path());
    setMode(scratch.file(), 0755);
    if (status == kCannotDropPrivileges)
        GTEST_SKIP() << "cannot drop privileges to uid " << kNobody;
    ASSERT_EQ(status, 0);

    EXPECT_TRUE(identityOf(log) == identity) << "the log became another file";
    EXPECT_TRUE(readBytes(log) == lastPart(before) + rowText("row") + "\r\n");
    EXPECT_EQ(scratch.file().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

} // namespace
