// The built plug-in, loaded as a host loads it, with a log that cannot be written, a log grown
// far past its limit, rows queued when the library goes, and the library loaded, used and
// unloaded again and again. A log fault never fails a job and never stops later rows.

#include "host/JobLog.h"
#include "log/LogFolderLock.h"
#include "tests/log/LockHolder.h"
#include "tests/reliability/ReliabilityJobs.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

constexpr int64_t kLogLimit = 131072;

class LogFault : public PluginTest
{
protected:
    // A one-pass job on a mono tone, logging one row to folder/plugin.csv.
    void RunShortJob(const PluginExports& x, const fs::path& folder, const std::string& entry,
                     size_t frames = kJobUnitFrames)
    {
        DelayAudio* instance = nullptr;
        ASSERT_EQ(x.xOpen(&instance), PLENIO_STATUS_OK);
        const Channels programme = Tones({0.1}, frames);
        Channels output(1);
        EXPECT_EQ(x.xSetParameter(instance, ParameterXml(1, 1, folder, entry).c_str()),
                  PLENIO_STATUS_OK);
        EXPECT_EQ(NegotiateFormats(x, instance, 1), PLENIO_STATUS_OK);
        EXPECT_EQ(x.xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
        EXPECT_EQ(RunPass(x, instance, 0, programme, 1, output), PLENIO_STATUS_OK);
        EXPECT_EQ(x.xEndSequence(instance), PLENIO_STATUS_OK);
        EXPECT_EQ(x.xClose(instance), PLENIO_STATUS_OK);
    }

    static std::string Read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static size_t RowsNamed(const std::string& text, const std::string& entry)
    {
        size_t rows = 0;
        for (size_t at = text.find(entry + ","); at != std::string::npos;
             at = text.find(entry + ",", at + 1))
            rows += at == 0 || text[at - 1] == '\n' ? 1 : 0;
        return rows;
    }
};

// Each fault loses the rows that meet it, fails no call, and leaves the next row, for a
// writable folder, to be written by the same writer.
TEST_F(LogFault, UnwritableLogsLoseTheirRowsOnly)
{
    const fs::path root = LogFolder().parent_path();
    const fs::path blocker = root / "blocker"; // a file where a folder would have to be
    std::ofstream(blocker) << "not a folder\n";
    const fs::path replaced = root / "replaced"; // a folder where the log file would be
    fs::create_directories(replaced / "plugin.csv");

    RunShortJob(X(), blocker / "logs", "no-folder");
    RunShortJob(X(), replaced, "file-is-a-folder");
    RunShortJob(X(), LogFolder(), "writable");
    Unload();

    EXPECT_TRUE(fs::is_regular_file(blocker));
    EXPECT_EQ(Read(blocker), "not a folder\n");
    EXPECT_TRUE(fs::is_directory(replaced / "plugin.csv"));
    EXPECT_TRUE(fs::is_empty(replaced / "plugin.csv"));
    EXPECT_EQ(RowsNamed(LogText(LogFolder()), "writable"), 1u) << LogText(LogFolder());
}

// Makes a file unwritable for the lifetime of the object. Root writes through permissions, so
// there the file is made immutable instead, where the file system allows it.
class UnwritableFile
{
public:
    explicit UnwritableFile(const fs::path& file) : file(file)
    {
        if (geteuid() != 0)
        {
            fs::permissions(file,
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            made = true;
            return;
        }
        made = SetImmutable(true);
    }
    ~UnwritableFile()
    {
        if (made && geteuid() == 0)
            SetImmutable(false);
    }
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    bool Made() const { return made; }

private:
    bool SetImmutable(bool on)
    {
        const int fd = open(file.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }

    fs::path file;
    bool made = false;
};

// Also when it is past the size limit: a trim would otherwise have to write it.
TEST_F(LogFault, ReadOnlyLogIsLeftAsItWas)
{
    fs::create_directories(LogFolder());
    const fs::path log = LogFolder() / "plugin.csv";
    std::string before;
    for (int n = 0; int64_t(before.size()) <= kLogLimit; ++n)
        before += "earlier row " + std::to_string(n) + "\r\n";
    std::ofstream(log, std::ios::binary) << before;
    {
        const UnwritableFile unwritable(log);
        if (!unwritable.Made())
            GTEST_SKIP() << "running as root, where permissions do not stop writes, on a file "
                            "system that cannot make the log immutable";
        RunShortJob(X(), LogFolder(), "read-only");
        Unload();
    }
    EXPECT_TRUE(Read(log) == before) << "the read-only log was changed";
}

// A log of 100 MB is cut, before the next row, to the part that starts at its first line break
// within its last 131072 bytes; every later row cuts again when the log is past the limit.
TEST_F(LogFault, HundredMegabyteLogIsTrimmedAtTheNextRow)
{
    fs::create_directories(LogFolder());
    const fs::path log = LogFolder() / "plugin.csv";
    std::string tail; // the last kLogLimit bytes of what is written
    {
        std::ofstream out(log, std::ios::binary);
        const int64_t size = 100 * 1024 * 1024;
        for (int64_t written = 0, n = 0; written < size; ++n)
        {
            const std::string line = "old row " + std::to_string(n) + ",padded to some length\r\n";
            out << line;
            written += int64_t(line.size());
            tail += line;
            if (tail.size() > 2 * kLogLimit)
                tail.erase(0, tail.size() - kLogLimit);
        }
        tail.erase(0, tail.size() - kLogLimit);
    }
    ASSERT_GE(fs::file_size(log), 100u * 1024 * 1024);

    DelayAudio* instance = Open();
    const Channels programme = Tones({0.1, 0.1}, kJobRate);
    Channels analysed(2), processed(2);
    ASSERT_EQ(X().xSetParameter(instance, ParameterXml(2, 2, LogFolder(), "trim").c_str()),
              PLENIO_STATUS_OK);
    ASSERT_EQ(NegotiateFormats(X(), instance, 2), PLENIO_STATUS_OK);
    ASSERT_EQ(X().xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
    ASSERT_EQ(RunPass(X(), instance, 0, programme, 0, analysed), PLENIO_STATUS_OK);
    ASSERT_EQ(RunPass(X(), instance, 1, programme, 1, processed), PLENIO_STATUS_OK);
    ASSERT_EQ(X().xEndSequence(instance), PLENIO_STATUS_OK);
    Unload();

    // The rows as written, each its text, its line feed and CR LF; then the log they leave.
    const std::string text = Read(log);
    const size_t first = text.find("trim,Analysis,");
    ASSERT_NE(first, std::string::npos) << text.substr(0, 200);
    // The cut of the 100 MB log before the first row, then each row with the cut before it.
    std::string expected = tail.substr(tail.find_first_of("\r\n"));
    for (size_t start = first; start < text.size();)
    {
        const size_t end = text.find("\n\r\n", start) + 3;
        if (int64_t(expected.size()) > kLogLimit)
            expected.erase(0, expected.find_first_of("\r\n", expected.size() - kLogLimit));
        expected += text.substr(start, end - start);
        start = end;
    }
    EXPECT_EQ(RowsNamed(text, "trim"), 2u);
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << "the trimmed log differs from the cut and the rows";
    EXPECT_LE(int64_t(text.size()), kLogLimit + 2 * 200);
}

// Rows queued by several jobs are all written when the library is unloaded at once after them,
// long before the writer's next wake-up.
TEST_F(LogFault, UnloadingWritesEveryQueuedRow)
{
    for (int job = 0; job < 5; ++job)
        RunShortJob(X(), LogFolder(), "queued" + std::to_string(job));
    Unload();
    const std::string text = LogText(LogFolder());
    for (int job = 0; job < 5; ++job)
        EXPECT_EQ(RowsNamed(text, "queued" + std::to_string(job)), 1u) << text;
}

// Any user who can read the log's folder can lock it. Unloading the plug-in, whose writer then
// flushes its rows, waits for such a lock no longer than the bound, and the rows are written
// without it.
TEST_F(LogFault, UnloadingWaitsForAnotherProcesssLockOnlySoLong)
{
    fs::create_directories(LogFolder());
    const LockHolder other(LogFolder().string(), LOCK_EX);
    ASSERT_TRUE(other.IsHolding());
    for (int job = 0; job < 3; ++job)
        RunShortJob(X(), LogFolder(), "locked-out" + std::to_string(job));

    const auto start = std::chrono::steady_clock::now();
    Unload();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LT(waited.count(), LogFolderLock::kWaitBoundMs + 2500);
    const std::string text = LogText(LogFolder());
    for (int job = 0; job < 3; ++job)
        EXPECT_EQ(RowsNamed(text, "locked-out" + std::to_string(job)), 1u) << text;
}

size_t EntriesIn(const char* folder)
{
    size_t entries = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(folder))
        ++entries;
    return entries;
}

// The library loaded, used for a short job and unloaded a thousand times: it goes each time,
// takes its writer thread and its files with it, and every row reaches the log.
TEST_F(LogFault, ThousandLoadUseUnloadCycles)
{
    constexpr int kCycles = 1000;
    Unload(); // the fixture's load would keep the library in memory
    const char* path = std::getenv("PLENIO_PLUGIN");
    ASSERT_NE(path, nullptr);
    const size_t threadsBefore = EntriesIn("/proc/self/task");
    const size_t filesBefore = EntriesIn("/proc/self/fd");

    for (int cycle = 0; cycle < kCycles; ++cycle)
    {
        {
            PluginLibrary library(path);
            RunShortJob(library.Exports(), LogFolder(), "cycle" + std::to_string(cycle), 480);
        }
        ASSERT_EQ(dlopen(path, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "cycle " << cycle << ": the library stayed loaded";
        if (HasFailure())
            return;
    }
    EXPECT_EQ(EntriesIn("/proc/self/task"), threadsBefore) << "threads left behind";
    EXPECT_EQ(EntriesIn("/proc/self/fd"), filesBefore) << "files left open";

    const std::string text = LogText(LogFolder());
    ASSERT_LT(int64_t(text.size()), kLogLimit) << "the rows must all fit below the limit";
    size_t at = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle)
    {
        const std::string entry = "\ncycle" + std::to_string(cycle) + ",Analysis,";
        const size_t found = text.find(entry, at);
        ASSERT_NE(found, std::string::npos) << "row of cycle " << cycle << " missing or late";
        EXPECT_EQ(text.find(entry, found + 1), std::string::npos) << "cycle " << cycle;
        at = found + 1;
    }
    RecordProperty("cycles", std::to_string(kCycles));
}

} // namespace
