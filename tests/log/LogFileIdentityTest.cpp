// A log past its size limit is replaced by its trimmed copy, which keeps its permissions, its
// owner and group, its extended attributes and access control list, and the symbolic links to
// it; a log with other hard links, or in a folder that takes no new file, is trimmed in place;
// a log its writer may not write is left exactly as it is, and so is a file that another user's
// link in a shared folder leads to.

#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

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
        {"set-id bits with their owner", 06640, true, false, false, true},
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

void changeOwner(const juce::File& file, uid_t owner, gid_t group)
{
    ASSERT_EQ(lchown(file.getFullPathName().toRawUTF8(), owner, group), 0);
}

// Another user plants a link under the log's name, in a folder that others may write, to a file
// of the writer's: the writer neither cuts nor fills that file, nor makes one where the link
// leads, whether or not the kernel's own protection of such links is on. A link that the writer
// or the folder's owner made, or one in a folder only its owner may write, is followed, and
// the file it leads to is trimmed and gets the row.
TEST(LogFileIdentity, LinkPlantedInASharedFolderIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make the files and links of other users";
    constexpr uid_t kPlanter = 65533;
    struct Case
    {
        const char* what;
        mode_t folderMode; // the shared folder's, owned by root
        uid_t linkOwner;
        bool targetExists;
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky folder", 01777, kPlanter, true, false},
        {"another user's link in a folder all may write", 0777, kPlanter, true, false},
        {"another user's link in a folder its group may write", 0770, kPlanter, true, false},
        {"another user's link to a missing file", 01777, kPlanter, false, false},
        {"the writer's own link in a sticky folder", 01777, kNobody, true, true},
        {"the folder owner's link in a sticky folder", 01777, 0, true, true},
        {"another user's link in a folder only its owner may write", 0755, kPlanter, true, true},
    };
    const std::string before = logPastTheLimit();
    for (const Case& c : cases)
    {
        const ScratchFolder scratch;
        setMode(scratch.file(), 0755);
        const juce::File shared = scratch.child("shared");
        const juce::File own = scratch.child("own"); // the writer's
        ASSERT_TRUE(shared.createDirectory() && own.createDirectory());
        changeOwner(shared, 0, kNoGroup);
        setMode(shared, c.folderMode);
        changeOwner(own, kNobody, kNoGroup);
        const juce::File notes = own.getChildFile("notes.txt");
        if (c.targetExists)
        {
            writeBytes(notes, before);
            changeOwner(notes, kNobody, kNoGroup);
        }
        const juce::File link = shared.getChildFile("log.csv");
        ASSERT_TRUE(notes.createSymbolicLink(link, false)) << c.what;
        changeOwner(link, c.linkOwner, kNoGroup);
        const Identity identity = identityOf(notes);

        const int status = writeRowAsUnprivilegedUser(shared.getFullPathName().toStdString());
        if (status == kCannotDropPrivileges)
            GTEST_SKIP() << "cannot drop privileges to uid " << kNobody;
        ASSERT_EQ(status, 0) << c.what;

        EXPECT_TRUE(isSymbolicLink(link)) << c.what;
        if (c.followed)
            EXPECT_TRUE(readBytes(notes) == lastPart(before) + rowText("row") + "\r\n") << c.what;
        else if (c.targetExists)
            EXPECT_TRUE(identityOf(notes) == identity && readBytes(notes) == before)
                << c.what << ": the file the link leads to was changed";
        else
            EXPECT_FALSE(notes.exists()) << c.what << ": a file was made where the link leads";
    }
}

// The value of a file's extended attribute; empty when it has none of that name.
std::string attributeOf(const juce::File& file, const char* name)
{
    std::vector<char> value(65536);
    const ssize_t length =
        getxattr(file.getFullPathName().toRawUTF8(), name, value.data(), value.size());
    return length > 0 ? std::string(value.data(), size_t(length)) : std::string();
}

// An access control list in the form the kernel stores it (system.posix_acl_access): besides
// the owner, group and others of mode 0640, it lets user read and write, as
// `setfacl -m u:<user>:rw` would.
std::string aclLettingWrite(uint32_t user)
{
    struct Entry
    {
        uint16_t tag;
        uint16_t permissions;
        uint32_t id;
    };
    constexpr uint32_t kVersion = 2;
    constexpr uint32_t kNoId = uint32_t(-1);
    const Entry entries[] = {
        {0x01, 6, kNoId}, // the owner: read, write
        {0x02, 6, user},  // the user: read, write
        {0x04, 4, kNoId}, // the group: read
        {0x10, 6, kNoId}, // the mask: read, write
        {0x20, 0, kNoId}, // others: nothing
    };
    std::string bytes(reinterpret_cast<const char*>(&kVersion), sizeof kVersion);
    return bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
}

struct Attribute
{
    const char* name;
    std::string value;
};

// Gives the log the attributes; false, with a message for the skip, when its file system does
// not take them.
bool setAttributes(const juce::File& log, const std::vector<Attribute>& attributes,
                   std::string& why)
{
    for (const Attribute& a : attributes)
        if (setxattr(log.getFullPathName().toRawUTF8(), a.name, a.value.data(), a.value.size(),
                     0) != 0)
        {
            why = std::string("the temporary folder's file system does not take ") + a.name + ": " +
                  std::strerror(errno);
            return false;
        }
    return true;
}

// A log shared through an access control list stays shared after its trim: the trimmed copy
// carries the list and every other extended attribute, and the user the list lets write
// still gets rows into it.
TEST(LogFileIdentity, TrimKeepsExtendedAttributesAndTheAccessControlList)
{
    const std::string before = logPastTheLimit();
    const ScratchFolder scratch;
    setMode(scratch.file(), 0755);
    const juce::File log = scratch.child("log.csv");
    writeBytes(log, before);
    setMode(log, 0640);
    std::string why;
    if (!setAttributes(log,
                       {{"user.plenio.studio", "studio 4"},
                        {"system.posix_acl_access", aclLettingWrite(kNobody)}},
                       why))
        GTEST_SKIP() << why;
    const Identity identity = identityOf(log);
    const std::string acl = attributeOf(log, "system.posix_acl_access");

    const std::string row = queueRow("row", scratch.path(), "log");
    flush();

    EXPECT_NE(identityOf(log).inode, identity.inode) << "replaced by its trimmed copy";
    EXPECT_EQ(identityOf(log).mode, identity.mode);
    EXPECT_EQ(attributeOf(log, "user.plenio.studio"), "studio 4");
    EXPECT_TRUE(attributeOf(log, "system.posix_acl_access") == acl) << "the list was lost";
    EXPECT_TRUE(readBytes(log) == lastPart(before) + row + "\r\n");

    const int status = writeRowAsUnprivilegedUser(scratch.path());
    if (status == kCannotDropPrivileges)
        GTEST_SKIP() << "cannot drop privileges to uid " << kNobody;
    ASSERT_EQ(status, 0);
    const std::string rows = row + "\r\n" + rowText("row") + "\r\n";
    EXPECT_TRUE(tail(readBytes(log), rows.size()) == rows)
        << "the user the list lets write got no row";
}

// A writer that cannot keep all that the log carries does not hand out more: an attribute it
// may not set (only root sets those of the security namespace) leaves the log to be trimmed in
// place, and a log whose owner it cannot keep loses its set-user-ID and set-group-ID bits.
TEST(LogFileIdentity, WriterThatCannotKeepTheLogsIdentityGivesNoMore)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can set up another user's log";
    const std::string before = logPastTheLimit();
    const struct
    {
        const char* what;
        mode_t mode;
        std::vector<Attribute> attributes;
        bool replaced;
    } cases[] = {
        {"an attribute the writer may not set", 0666, {{"security.plenio", "label"}}, false},
        {"set-id bits of another owner", 06666, {}, true},
    };
    for (const auto& c : cases)
    {
        const ScratchFolder scratch;
        setMode(scratch.file(), 0777); // others may replace the log: not sticky
        const juce::File log = scratch.child("log.csv");
        writeBytes(log, before);
        setMode(log, c.mode);
        std::string why;
        if (!setAttributes(log, c.attributes, why))
            GTEST_SKIP() << why;
        const Identity identity = identityOf(log);

        const int status = writeRowAsUnprivilegedUser(scratch.path());
        if (status == kCannotDropPrivileges)
            GTEST_SKIP() << "cannot drop privileges to uid " << kNobody;
        ASSERT_EQ(status, 0) << c.what;

        const Identity after = identityOf(log);
        EXPECT_EQ(after.inode != identity.inode, c.replaced) << c.what;
        EXPECT_EQ(after.mode, c.replaced ? S_IFREG | 0666 : identity.mode) << c.what;
        for (const Attribute& a : c.attributes)
            EXPECT_EQ(attributeOf(log, a.name), a.value) << c.what;
        EXPECT_TRUE(readBytes(log) == lastPart(before) + rowText("row") + "\r\n") << c.what;
    }
}

} // namespace
