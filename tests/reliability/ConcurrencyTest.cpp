// Many instances at once: sixteen host threads, each with an instance of its own, run whole
// two-pass jobs at the same moment and log to one shared file. Run under ThreadSanitizer too.

#include "host/JobLog.h"
#include "log/VornSingletonLoudnessLogger.h"
#include "tests/reliability/ReliabilityJobs.h"
#include "tests/reliability/InProcessExports.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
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

} // namespace
