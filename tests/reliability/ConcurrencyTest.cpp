// Many instances at once: sixteen host threads, each with an instance of its own, run whole
// two-pass jobs at the same moment and log to one shared file; host threads end their passes
// while another process holds the log folder's lock; a reader reads the log while threads trim
// it. Run under ThreadSanitizer too.

#include "host/JobLog.h"
#include "log/LogFolderLock.h"
#include "log/VornSingletonLoudnessLogger.h"
#include "tests/log/LockHolder.h"
#include "tests/log/LogTestSupport.h"
#include "tests/reliability/InProcessExports.h"
#include "tests/reliability/ReliabilityJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kInstances = 16;
constexpr int kJobsEach = 2;

std::string EntryName(int instance, int job)
{
    return "instance" + std::to_string(instance) + "-job" + std::to_string(job);
}

// Lets every thread past only when all have arrived, so that the jobs overlap.
class StartLine
{
public:
    explicit StartLine(int threads) : waiting(threads) {}

    void ArriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (--waiting == 0)
            allThere.notify_all();
        allThere.wait(lock, [this] { return waiting == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable allThere;
    int waiting;
};

struct InstanceRun
{
    std::vector<int32_t> statuses; // every job's, in order
    std::vector<Channels> processed;
};

// One host thread: its own instance for each job, from xOpen to xClose.
InstanceRun RunJobs(int instanceNumber, const Channels& programme,
                    const std::filesystem::path& logFolder, StartLine& start)
{
    const PluginExports& x = LinkedExports();
    InstanceRun run;
    start.ArriveAndWait();
    for (int job = 0; job < kJobsEach; ++job)
    {
        DelayAudio* instance = nullptr;
        if (x.xOpen(&instance) != PLENIO_STATUS_OK)
        {
            run.statuses.push_back(-1);
            continue;
        }
        const std::string parameters =
            ParameterXml(2, 3, logFolder, EntryName(instanceNumber, job));
        Channels analysed(programme.size());
        Channels processed(programme.size());
        int32_t status = x.xSetParameter(instance, parameters.c_str());
        if (status == PLENIO_STATUS_OK)
            status = NegotiateFormats(x, instance, 4);
        if (status == PLENIO_STATUS_OK)
            status = x.xStartSequenceEx(instance, 0);
        if (status == PLENIO_STATUS_OK)
            status = RunPass(x, instance, 0, programme, 0, analysed);
        if (status == PLENIO_STATUS_OK)
            status = RunPass(x, instance, 1, programme, 1, processed);
        if (status == PLENIO_STATUS_OK)
            status = x.xEndSequence(instance);
        x.xClose(instance);
        run.statuses.push_back(status);
        run.processed.push_back(std::move(processed));
    }
    return run;
}

std::vector<LogRow> RowsIn(const std::string& logText)
{
    std::vector<LogRow> rows;
    std::istringstream lines(logText);
    for (std::string line; std::getline(lines, line);)
        if (std::optional<LogRow> row = ParseLogRow(line))
            rows.push_back(*row);
    return rows;
}

// A row's results and channels, everything but its name.
std::string ResultsOf(const LogRow& row)
{
    return row.pass + "," + std::to_string(row.firstChannel) + "," +
           std::to_string(row.lastChannel) + "," + row.channelsFormat + "," + row.integrated + "," +
           row.range + "," + row.truePeak + "," + row.truePeakTime + "," + row.shortTerm + "," +
           row.shortTermTime + "," + row.momentary + "," + row.momentaryTime;
}

TEST(Concurrency, SixteenInstancesRunTwoPassJobsAtOnceAndLogEveryRowOnce)
{
    const TemporaryFolder temporary;
    setenv("HOME", temporary.Path().c_str(), 1);
    const std::filesystem::path logFolder = temporary.Path() / "logs";
    // Two stereo tracks, one of them loud enough in its peaks to be limited.
    Channels programme = Tones({0.1, 0.1, 0.02, 0.02}, kJobRate);
    for (size_t i = 700; i < programme[2].size(); i += 6000)
        programme[2][i] = 32767;

    std::vector<InstanceRun> runs(kInstances);
    {
        StartLine start(kInstances);
        std::vector<std::thread> threads;
        for (int i = 0; i < kInstances; ++i)
            threads.emplace_back([&, i]
                                 { runs[size_t(i)] = RunJobs(i, programme, logFolder, start); });
        for (std::thread& thread : threads)
            thread.join();
    }
    VornSingletonLoudnessLogger::getInstance().writePendingEntries();

    // Every job succeeded and returned the same audio.
    for (int i = 0; i < kInstances; ++i)
    {
        ASSERT_EQ(runs[size_t(i)].statuses, std::vector<int32_t>(kJobsEach, PLENIO_STATUS_OK))
            << "instance " << i;
        for (const Channels& processed : runs[size_t(i)].processed)
            EXPECT_EQ(processed, runs[0].processed[0]) << "instance " << i;
    }

    // Every expected row is there once; each instance's rows come in job, pass and track
    // order; every job measured the same.
    const std::vector<LogRow> rows = RowsIn(LogText(logFolder));
    ASSERT_EQ(rows.size(), size_t(kInstances * kJobsEach * 4)) << LogText(logFolder);
    const std::vector<std::string> order = {"Analysis,0,1", "Analysis,2,3", "Process,0,1",
                                            "Process,2,3"};
    std::map<std::string, std::vector<std::string>> byInstance;
    std::map<std::string, std::string> resultsByRow;
    for (const LogRow& row : rows)
    {
        const std::string instance = row.name.substr(0, row.name.find('-'));
        const std::string place = row.pass + "," + std::to_string(row.firstChannel) + "," +
                                  std::to_string(row.lastChannel);
        byInstance[instance].push_back(row.name + "," + place);
        const auto [known, inserted] = resultsByRow.emplace(place, ResultsOf(row));
        EXPECT_EQ(known->second, ResultsOf(row)) << row.name;
    }
    for (int i = 0; i < kInstances; ++i)
    {
        std::vector<std::string> expected;
        for (int job = 0; job < kJobsEach; ++job)
            for (const std::string& place : order)
                expected.push_back(EntryName(i, job) + "," + place);
        EXPECT_EQ(byInstance["instance" + std::to_string(i)], expected);
    }
    RecordProperty("rowsChecked", std::to_string(rows.size()));
}

int MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count());
}

// Another process holds the log folder's lock, as any user who can read the folder can. The
// writer's flush waits for it no longer than the bound, holding the queue's lock meanwhile, so
// host threads whose xEndPass queues rows wait no longer either; the rows stay queued and are
// written by the first flush after the other process lets go.
TEST(Concurrency, JobsEndTheirPassesWhileAnotherProcessHoldsTheLogFoldersLock)
{
    constexpr int kThreads = 4;
    const TemporaryFolder temporary;
    const std::filesystem::path logFolder = temporary.Path() / "logs";
    std::filesystem::create_directories(logFolder);
    VornSingletonLoudnessLogger& logger = VornSingletonLoudnessLogger::getInstance();
    std::optional<LockHolder> other;
    other.emplace(logFolder.string(), LOCK_EX);
    ASSERT_TRUE(other->IsHolding());
    const Channels programme = Tones({0.1, 0.1, 0.02, 0.02}, kJobRate);

    const auto start = std::chrono::steady_clock::now();
    logger.addEntry(analysisRecord(0, 1), "plugin", logFolder.string(), "early", 25);
    std::thread flusher([&] { logger.writePendingEntries(); }); // waits for the folder's lock
    std::vector<InstanceRun> runs(kThreads);
    {
        StartLine startLine(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back(
                [&, i] { runs[size_t(i)] = RunJobs(i, programme, logFolder, startLine); });
        for (std::thread& thread : threads)
            thread.join();
    }
    flusher.join();
    EXPECT_LT(MillisecondsSince(start), int(LockHolder::kLetGoAfterSeconds) * 1000 / 2);
    EXPECT_EQ(RowsIn(LogText(logFolder)).size(), size_t(0)) << "a row written without the lock";
    other.reset();
    logger.writePendingEntries();

    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(runs[size_t(i)].statuses, std::vector<int32_t>(kJobsEach, PLENIO_STATUS_OK))
            << "instance " << i;
    const std::vector<LogRow> rows = RowsIn(LogText(logFolder));
    EXPECT_EQ(rows.size(), size_t(1 + kThreads * kJobsEach * 4)) << LogText(logFolder);
}

// A program reading the log while threads write rows to it past its size limit, so that every
// row trims it first, never sees a row twice.
TEST(Concurrency, ReaderNeverSeesARowTwiceWhileThreadsTrimTheLog)
{
    constexpr int kWriters = 4;
    constexpr int kRows = 30;
    const ScratchFolder scratch;
    const juce::File log = scratch.child("log.csv");
    std::string filler;
    for (int n = 0; filler.size() <= 131072 + 1000; ++n)
        filler += "filler " + std::to_string(n) + "\r\n";
    writeBytes(log, filler);

    std::atomic<int> writing{kWriters};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer)
        writers.emplace_back(
            [&, writer]
            {
                for (int row = 0; row < kRows; ++row)
                {
                    queueRow("thread" + std::to_string(writer) + "-" + std::to_string(row),
                             scratch.path(), "log");
                    flush();
                }
                --writing;
            });
    int reads = 0;
    std::string twice;
    for (; writing > 0 && twice.empty(); ++reads)
        twice = nameSeenTwice(readBytes(log), "thread");
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(twice, "") << "read " << reads << " saw a row twice";

    const std::string text = readBytes(log);
    EXPECT_LT(text.size(), filler.size());
    for (int writer = 0; writer < kWriters; ++writer)
        for (int row = 0; row < kRows; ++row)
            EXPECT_NE(
                text.find(rowText("thread" + std::to_string(writer) + "-" + std::to_string(row))),
                std::string::npos);
    RecordProperty("reads", std::to_string(reads));
}

} // namespace
