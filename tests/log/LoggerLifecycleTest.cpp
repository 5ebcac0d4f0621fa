/*
 * Tests the singleton logger's lifetime and threading: one shared instance with a writer thread
 * named "Logger Writer", explicit flushes through writePendingEntries that write queued rows once
 * and in queue order, the writer thread flushing on its own once its wake interval is short,
 * producers racing a flusher without losing or doubling rows, and a separately loaded library
 * writing its queue when unloaded. Rows are found in file text by rowNames, which keys on the
 * ",Analysis," pass marker that analysisRecord produces.
 */
#include "LogTestSupport.h"
#include "UnloadableLogger.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

// The entry names of the rows in a log file's text, in file order.
std::vector<std::string> rowNames(const std::string& text)
{
    std::vector<std::string> names;
    const std::string marker = ",Analysis,";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
    {
        // When no '\n' precedes the marker, rfind returns npos and npos + 1 wraps to 0, so a row
        // at the very start of the file is still taken whole.
        const size_t start = text.rfind('\n', at) + 1; // rows follow CR LF
        names.push_back(text.substr(start, at - start));
    }
    return names;
}

TEST(LoggerLifecycle, WriterThreadRunsUnderItsName)
{
    auto& logger = VornSingletonLoudnessLogger::getInstance();
    // Both calls yield the same address: there is a single logger instance.
    EXPECT_EQ(&logger, &VornSingletonLoudnessLogger::getInstance());
    EXPECT_EQ(logger.getThreadName(), "Logger Writer");
    EXPECT_TRUE(logger.isThreadRunning());
}

TEST(LoggerLifecycle, FiveQueuedRowsAreWrittenInOrderByOneFlush)
{
    const ScratchFolder folder;
    auto& logger = VornSingletonLoudnessLogger::getInstance();
    const std::vector<std::string> names{"one", "two", "three", "four", "five"};
    for (const std::string& name : names)
        logger.addEntry(analysisRecord(0, 1), "five", folder.path(), name, 25);
    logger.writePendingEntries();
    const std::string text = readBytes(folder.child("five.csv"));
    // All five rows share one file, so equal name lists show none was dropped, repeated or
    // reordered by the flush.
    EXPECT_EQ(rowNames(text), names);

    logger.writePendingEntries(); // the queue is empty: nothing is written twice
    EXPECT_EQ(readBytes(folder.child("five.csv")), text);
}

// Shortens the writer's wait between flushes while it lives.
class ShortWakeInterval
{
public:
    ShortWakeInterval() { VornSingletonLoudnessLogger::getInstance().setWakeInterval(10); }
    // Setting 0 on destruction keeps the 10 from carrying into later tests that share the
    // singleton.
    ~ShortWakeInterval() { VornSingletonLoudnessLogger::getInstance().setWakeInterval(0); }
    ShortWakeInterval(const ShortWakeInterval&) = delete;
    ShortWakeInterval& operator=(const ShortWakeInterval&) = delete;
};

// Whether the file comes to hold text before a minute has passed (a guard against a hang,
// not a measure of speed).
bool comesToHold(const juce::File& file, const std::string& text)
{
    // 6000 tries with a 10 ms sleep each give about 60 seconds before giving up.
    for (int tries = 0; tries < 6000; ++tries)
    {
        if (readBytes(file).find(text) != std::string::npos)
            return true;
        juce::Thread::sleep(10);
    }
    return false;
}

TEST(LoggerLifecycle, WriterFlushesOnItsOwnAgainAndAgain)
{
    const ScratchFolder folder;
    const ShortWakeInterval interval;
    for (const char* name : {"first", "second", "third"})
    {
        const std::string row = queueRow(name, folder.path(), "periodic");
        // No flush is called here, so each row can only reach the file through the writer thread;
        // three rows in turn show it flushes repeatedly, not once.
        ASSERT_TRUE(comesToHold(folder.child("periodic.csv"), row)) << name;
    }
}

TEST(LoggerConcurrency, TwoThreadsLoseNoRowAndKeepTheirOrder)
{
    constexpr int kRows = 200;
    const ScratchFolder folder;
    // Records the instance each producer thread got, so the test can check both threads share one
    // logger.
    VornSingletonLoudnessLogger* seen[2] = {};
    auto addRows = [&](int thread, const std::string& prefix)
    {
        auto& logger = VornSingletonLoudnessLogger::getInstance();
        seen[thread] = &logger;
        for (int i = 0; i < kRows; ++i)
            logger.addEntry(analysisRecord(0, 1), "shared", folder.path(),
                            prefix + std::to_string(i), 25);
    };
    std::thread a(addRows, 0, "A");
    std::thread b(addRows, 1, "B");
    // Flushes racing the producers: rows must neither be lost nor written twice.
    std::thread flusher(
        []
        {
            for (int i = 0; i < 20; ++i)
                VornSingletonLoudnessLogger::getInstance().writePendingEntries();
        });
    a.join();
    b.join();
    flusher.join();
    // A last flush after every join writes rows queued after the flusher's final call.
    VornSingletonLoudnessLogger::getInstance().writePendingEntries();

    EXPECT_EQ(seen[0], seen[1]);
    std::vector<std::string> fromA, fromB;
    for (const std::string& name : rowNames(readBytes(folder.child("shared.csv"))))
        (name[0] == 'A' ? fromA : fromB).push_back(name);
    // Asserting the counts keeps the indexing below within both vectors.
    ASSERT_EQ(fromA.size(), size_t(kRows));
    ASSERT_EQ(fromB.size(), size_t(kRows));
    for (int i = 0; i < kRows; ++i)
    {
        EXPECT_EQ(fromA[i], "A" + std::to_string(i));
        EXPECT_EQ(fromB[i], "B" + std::to_string(i));
    }
}

TEST(LoggerConcurrency, UnloadingTheLibraryWritesRowsQueuedJustBefore)
{
    const ScratchFolder folder;
    UnloadableLogger logger;
    ASSERT_TRUE(logger.IsLoaded()) << dlerror();
    std::string rows = logger.QueueRow(folder.path(), "unload", "first") + "\r\n";
    rows += logger.QueueRow(folder.path(), "unload", "second") + "\r\n";
    // Unload is true only when dlclose succeeds and a RTLD_NOLOAD dlopen then finds the library no
    // longer loaded.
    ASSERT_TRUE(logger.Unload()) << "the library stayed loaded";
    EXPECT_EQ(rows, "first,Process,0,5,5.1,-23.0,5.0,-1.0,00:00:00:000,-18.0,00:00:00:000,-15.0,"
                    "00:00:00:000\n\r\n"
                    "second,Process,0,5,5.1,-23.0,5.0,-1.0,00:00:00:000,-18.0,00:00:00:000,-15.0,"
                    "00:00:00:000\n\r\n");
    // Only the last rows.size() bytes are compared, so whatever precedes the rows in the file does
    // not matter.
    EXPECT_EQ(tail(readBytes(folder.child("unload.csv")), rows.size()), rows);
}

} // namespace
