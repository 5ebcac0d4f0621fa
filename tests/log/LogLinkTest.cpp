// A log's path is followed through its symbolic links as the kernel follows it, and the lock
// that guards the log is the lock of the folder the links lead to.

#include "LockHolder.h"
#include "LogTestSupport.h"
#include "log/LinkWalk.h"
#include "log/LogFolderLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{

std::string realPath(const juce::File& file)
{
    const std::unique_ptr<char, decltype(&free)> resolved(
        realpath(file.getFullPathName().toRawUTF8(), nullptr), &free);
    return resolved != nullptr ? resolved.get() : "";
}

bool makeLink(const std::string& target, const std::string& link)
{
    return symlink(target.c_str(), link.c_str()) == 0;
}

TEST(LinkWalk, FollowsThePathAsTheKernelDoes)
{
    const ScratchFolder scratch;
    const std::string base = realPath(scratch.file());
    ASSERT_TRUE(scratch.child("logs").createDirectory());
    ASSERT_TRUE(scratch.child("links").createDirectory());
    writeBytes(scratch.child("logs/log.csv"), "row\n");
    ASSERT_TRUE(makeLink(base + "/logs/log.csv", base + "/links/absolute.csv"));
    ASSERT_TRUE(makeLink("../logs/log.csv", base + "/links/relative.csv"));
    ASSERT_TRUE(makeLink("relative.csv", base + "/links/chain.csv"));
    ASSERT_TRUE(makeLink("../logs", base + "/links/folder"));
    ASSERT_TRUE(makeLink("../logs/new.csv", base + "/links/dangling.csv"));
    ASSERT_TRUE(makeLink("loop.csv", base + "/links/loop.csv"));
    const struct
    {
        const char* path; // below the scratch folder
        const char* resolved;
        bool exists;
    } cases[] = {
        {"/logs/log.csv", "/logs/log.csv", true},
        {"/links/absolute.csv", "/logs/log.csv", true},
        {"/links/relative.csv", "/logs/log.csv", true},
        {"/links/chain.csv", "/logs/log.csv", true},
        {"/links/folder/log.csv", "/logs/log.csv", true},
        {"/links/./../logs//log.csv", "/logs/log.csv", true},
        {"/links/dangling.csv", "/logs/new.csv", false},
        {"/missing/folder/log.csv", "/missing/folder/log.csv", false},
        {"/links/loop.csv", "/links/loop.csv", true}, // left to the kernel, which refuses it
    };
    for (const auto& c : cases)
    {
        const LinkWalk walk(base + c.path);
        EXPECT_EQ(walk.resolved, base + c.resolved) << c.path;
        EXPECT_EQ(walk.exists, c.exists) << c.path;
        EXPECT_EQ(walk.refusal, "") << c.path;
    }
}

// Jobs that reach one log by two paths, its own and a link to it in another folder, exclude
// each other: while another process holds the lock of the folder the log lies in, a row
// written through the link does not trim the log.
TEST(LogLinkLock, LogReachedThroughALinkIsLockedInItsOwnFolder)
{
    const ScratchFolder scratch;
    const juce::File logs = scratch.child("logs");
    const juce::File elsewhere = scratch.child("elsewhere");
    ASSERT_TRUE(logs.createDirectory() && elsewhere.createDirectory());
    std::string before;
    for (int n = 0; before.size() <= 131072 + 1000; ++n)
        before += "old row " + std::to_string(n) + "\r\n";
    const juce::File log = logs.getChildFile("log.csv");
    writeBytes(log, before);
    ASSERT_TRUE(log.createSymbolicLink(elsewhere.getChildFile("log.csv"), false));
    EXPECT_EQ(LogFolderLock::FolderOf(elsewhere.getChildFile("log.csv")).getFullPathName(),
              juce::String(realPath(logs)));
    {
        const LockHolder other(logs.getFullPathName().toStdString(), LOCK_EX);
        ASSERT_TRUE(other.IsHolding());
        queueRow("row", elsewhere.getFullPathName().toStdString(), "log");
        flush();
        EXPECT_TRUE(readBytes(log).compare(0, before.size(), before) == 0)
            << "trimmed while another process held the lock of the log's folder";
    }
    flush(); // a row that waits for the lock is written once it is free
}

} // namespace
