// Another process holding a lock on the log's folder or on the log itself never stalls the
// writer: it waits for the folder's lock a bounded time, then keeps the row queued for a later
// flush; only the last flush, at unloading, writes it without the lock.

#include "LockHolder.h"
#include "LogTestSupport.h"
#include "UnloadableLogger.h"
#include "log/LogFolderLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Time beyond the bound that a flush of a few rows may take on a loaded machine. The lock
// holders let go only after a minute, so a writer that waits for them without end stays far
// outside it.
constexpr int kSlackMs = 2500;

int millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count());
}

// Keeps the writer thread from flushing on its own while it lives, so that a timed flush does
// not wait for the writer's flush to end first (rows for locked folders keep both waiting).
class QuietWriter
{
public:
    QuietWriter() { VornSingletonLoudnessLogger::getInstance().setWakeInterval(kHourMs); }
    ~QuietWriter() { VornSingletonLoudnessLogger::getInstance().setWakeInterval(0); }
    QuietWriter(const QuietWriter&) = delete;
    QuietWriter& operator=(const QuietWriter&) = delete;

private:
    static constexpr int kHourMs = 3600 * 1000;
};

// Flushes and returns how long it took.
int timedFlush()
{
    const auto start = std::chrono::steady_clock::now();
    flush();
    return millisecondsSince(start);
}

TEST(LogFolderLock, TellsWhetherItHoldsTheLock)
{
    const ScratchFolder scratch;
    {
        const LogFolderLock lock(scratch.file());
        EXPECT_TRUE(lock.IsHeld()) << "a folder nobody locks";
    }
    EXPECT_FALSE(LogFolderLock(scratch.child("missing")).IsHeld()) << "a missing folder";

    const LockHolder other(scratch.path(), LOCK_SH);
    ASSERT_TRUE(other.IsHolding());
    int waitLeftMs = 0;
    EXPECT_FALSE(LogFolderLock(scratch.file(), waitLeftMs).IsHeld()) << "no time to wait";
    EXPECT_LE(waitLeftMs, 0);
    waitLeftMs = 200;
    EXPECT_FALSE(LogFolderLock(scratch.file(), waitLeftMs).IsHeld()) << "200 ms to wait";
    EXPECT_LE(waitLeftMs, 0) << "the wait is taken off what is left";
    EXPECT_FALSE(LogFolderLock(scratch.file()).IsHeld()) << "the whole bound";
}

// Whatever another process locks, and however, the flush ends within the bound. A row that
// missed the folder's lock arrives with the first flush after the lock is let go.
TEST(LogLock, FlushEndsWithinTheBoundWhateverLockAnotherProcessHolds)
{
    const struct
    {
        const char* what;
        bool onFolder; // else on the log itself
        int operation;
    } cases[] = {
        {"an exclusive lock on the folder", true, LOCK_EX},
        {"a shared lock on the folder", true, LOCK_SH},
        {"an exclusive lock on the log", false, LOCK_EX},
        {"a reader's shared lock on the log", false, LOCK_SH},
    };
    const QuietWriter quiet;
    for (const auto& c : cases)
    {
        const ScratchFolder scratch;
        const juce::File log = scratch.child("log.csv");
        writeBytes(log, "earlier row\n\r\n");
        std::optional<LockHolder> other;
        other.emplace(c.onFolder ? scratch.path() : log.getFullPathName().toStdString(),
                      c.operation);
        ASSERT_TRUE(other->IsHolding()) << c.what;

        const std::string row = queueRow("row", scratch.path(), "log");
        EXPECT_LT(timedFlush(), LogFolderLock::kWaitBoundMs + kSlackMs) << c.what;
        EXPECT_EQ(readBytes(log), "earlier row\n\r\n" + (c.onFolder ? "" : row + "\r\n")) << c.what;
        other.reset();
        flush();
        EXPECT_EQ(readBytes(log), "earlier row\n\r\n" + row + "\r\n") << c.what;
    }
}

// The host threads that queue rows wait for the whole flush, so a flush of many rows for
// locked folders waits for them no longer than one row would. Their rows wait for a later
// flush, in their order, and rows for other folders are written meanwhile.
TEST(LogLock, OneFlushWaitsForLockedFoldersOnlyOnce)
{
    const QuietWriter quiet;
    const ScratchFolder first, second, free;
    std::optional<LockHolder> firstHolder, secondHolder;
    firstHolder.emplace(first.path(), LOCK_EX);
    secondHolder.emplace(second.path(), LOCK_EX);
    ASSERT_TRUE(firstHolder->IsHolding() && secondHolder->IsHolding());
    std::string firstRows, secondRows;
    for (int n = 0; n < 3; ++n)
    {
        firstRows += queueRow("first" + std::to_string(n), first.path(), "log") + "\r\n";
        secondRows += queueRow("second" + std::to_string(n), second.path(), "log") + "\r\n";
    }
    const std::string freeRow = queueRow("free", free.path(), "log");

    EXPECT_LT(timedFlush(), LogFolderLock::kWaitBoundMs + kSlackMs);
    EXPECT_FALSE(first.child("log.csv").exists());
    EXPECT_FALSE(second.child("log.csv").exists());
    EXPECT_EQ(tail(readBytes(free.child("log.csv")), freeRow.size() + 2), freeRow + "\r\n");

    // The next flush has its own bound, and waits again.
    firstRows += queueRow("later", first.path(), "log") + "\r\n";
    EXPECT_GE(timedFlush(), LogFolderLock::kWaitBoundMs - 100);
    EXPECT_FALSE(first.child("log.csv").exists());

    firstHolder.reset();
    secondHolder.reset();
    flush();
    EXPECT_EQ(tail(readBytes(first.child("log.csv")), firstRows.size()), firstRows);
    EXPECT_EQ(tail(readBytes(second.child("log.csv")), secondRows.size()), secondRows);
}

// The flush at unloading has no later flush to leave its rows to: it writes them without the
// lock once the bound is spent. A trim beside a writer that holds the lock could lose that
// writer's row, so a log past its limit gets the row appended and is left untrimmed for the
// next writer that holds the lock.
TEST(LogLock, LastFlushWritesWithoutTheLockAndLeavesTheTrimToTheNext)
{
    const ScratchFolder scratch;
    const juce::File log = scratch.child("log.csv");
    std::string before;
    for (int n = 0; before.size() <= 131072 + 1000; ++n)
        before += "earlier row " + std::to_string(n) + "\r\n";
    writeBytes(log, before);
    std::string row;
    {
        const LockHolder other(scratch.path(), LOCK_EX);
        ASSERT_TRUE(other.IsHolding());
        UnloadableLogger logger;
        ASSERT_TRUE(logger.IsLoaded());
        row = logger.QueueRow(scratch.path(), "log", "unlocked");
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(logger.Unload());
        EXPECT_LT(millisecondsSince(start), LogFolderLock::kWaitBoundMs + kSlackMs);
        EXPECT_EQ(readBytes(log), before + row + "\r\n");
    }
    const std::string later = queueRow("locked", scratch.path(), "log");
    flush();
    const std::string text = readBytes(log);
    EXPECT_LE(text.size(), 131072 + later.size() + 2);
    EXPECT_EQ(tail(text, row.size() + later.size() + 4), row + "\r\n" + later + "\r\n");
}

} // namespace
