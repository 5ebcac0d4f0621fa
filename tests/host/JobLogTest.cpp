#include "host/JobLog.h"
#include "host/HostError.h"
#include "host/LogFolderState.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace
{

std::string Row(const std::string& name, const std::string& pass, int first, int last,
                const std::string& integrated = "-23.0")
{
    return name + "," + pass + "," + std::to_string(first) + "," + std::to_string(last) +
           ",Stereo," + integrated +
           ",6.4,-1.2,00:01:02:12,-20.3,00:00:58:00,-17.9,00:00:59:05\n\r\n";
}

const char kBanner[] =
    "\r\n**********************************************************\r\n"
    "Name, Pass, StartingChannelIndex, EndChannelIndex, ChannelsFormat, Integrated Loudness, "
    "Loudness Range, Max True Peak, TC, Max ShortTerm Loudness, TC, Max Momentary Loudness, "
    "TC\n\r\nLog started: 5 Mar 2016 3:07:09pm\r\n\r\n";

TEST(LogRow, ReadsTheThirteenFieldsAndANameWithCommas)
{
    const std::optional<LogRow> row = ParseLogRow(
        "Programme A, take 2,Analysis,0,1,Stereo,-23.0,6.4,-1.2,00:01:02:12,-20.3,00:00:58:00,"
        "-17.9,00:00:59:05");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "Programme A, take 2");
    EXPECT_EQ(row->pass, "Analysis");
    EXPECT_EQ(row->firstChannel, 0);
    EXPECT_EQ(row->lastChannel, 1);
    EXPECT_EQ(row->integrated, "-23.0");
    EXPECT_EQ(row->truePeakTime, "00:01:02:12");
    EXPECT_EQ(row->momentaryTime, "00:00:59:05");

    for (const char* line : {"", "Log started: 5 Mar 2016 3:07:09pm",
                             "Name, Pass, StartingChannelIndex, EndChannelIndex, ChannelsFormat, "
                             "Integrated Loudness, Loudness Range, Max True Peak, TC, Max "
                             "ShortTerm Loudness, TC, Max Momentary Loudness, TC",
                             "a,Analysis,0,1,Stereo,-23.0"})
        EXPECT_FALSE(ParseLogRow(line)) << line;
}

// A name that holds a comma or a double quote is quoted and its quotes doubled; a row of a writer
// that did not quote names is read as before.
TEST(LogRow, ReadsAQuotedName)
{
    const std::string results = ",Analysis,0,1,Stereo,-23.0,6.4,-1.2,00:01:02:12,-20.3,"
                                "00:00:58:00,-17.9,00:00:59:05";
    const struct
    {
        const char* field;
        const char* name;
    } cases[] = {
        {"\"Show, Ep 3.wav\"", "Show, Ep 3.wav"},
        {"\"The \"\"Best\"\" take\"", "The \"Best\" take"},
        {"\"\"\"Both\"\", here\"", "\"Both\", here"},
        {"\",\"", ","},
        {"\"\"", ""},
        {"The \"Best\" take", "The \"Best\" take"},
        {"\"Best\" take, act 2", "\"Best\" take, act 2"},
        {"\"a\",\"b\"", "\"a\",\"b\""},
    };
    for (const auto& c : cases)
    {
        const std::optional<LogRow> row = ParseLogRow(c.field + results);
        ASSERT_TRUE(row) << c.field;
        EXPECT_EQ(row->name, c.name) << c.field;
        EXPECT_EQ(row->pass, "Analysis") << c.field;
        EXPECT_EQ(row->momentaryTime, "00:00:59:05") << c.field;
    }
    EXPECT_EQ(FindJobRows(kBanner + ("\"a, b\"" + results) + "\n\r\n", "a, b", {"Analysis"}).size(),
              1u);
}

TEST(LogRow, FindsTheLastJobOfItsName)
{
    const std::string earlier =
        Row("job", "Analysis", 0, 1, "-30.0") + Row("job", "Process", 0, 1, "-30.0");
    const std::string twoTracks = Row("job", "Analysis", 0, 1, "-20.0") +
                                  Row("other", "Analysis", 0, 0) +
                                  Row("job", "Analysis", 2, 3, "-21.0") +
                                  Row("job", "Process", 0, 1) + Row("job", "Process", 2, 3);
    const struct
    {
        const char* name;
        std::string text;
        std::vector<std::string> passes;
        std::vector<std::string> integrated;
    } cases[] = {
        {"after an earlier job",
         kBanner + earlier + twoTracks,
         {"Analysis", "Process"},
         {"-20.0", "-21.0", "-23.0", "-23.0"}},
        {"one pass",
         kBanner + earlier + Row("job", "Analysis", 0, 5, "-19.0"),
         {"Analysis"},
         {"-19.0"}},
        {"a pass missing", kBanner + Row("job", "Process", 0, 1), {"Analysis", "Process"}, {}},
        {"first track missing", Row("job", "Analysis", 2, 3), {"Analysis"}, {}},
        {"no rows", kBanner, {"Analysis"}, {}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> integrated;
        for (const LogRow& row : FindJobRows(c.text, "job", c.passes))
            integrated.push_back(row.integrated);
        EXPECT_EQ(integrated, c.integrated) << c.name;
    }
}

TEST(LogRow, LogFileFollowsThePluginsNaming)
{
    const juce::Time march5(2016, 2, 5, 15, 7, 9);
    const juce::String documents =
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName();
    const juce::String here = juce::File::getCurrentWorkingDirectory().getFullPathName();
    const struct
    {
        LogSettings settings;
        juce::String path;
    } cases[] = {
        {{"", "", "e"}, documents + "/PlenioLogs/Log5_Mar_2016.csv"},
        {{"/logs", "", "e"}, "/logs/Log5_Mar_2016.csv"},
        {{"/logs/", "report.csv", "e"}, "/logs/report.csv.csv"},
        {{"relative", "r", "e"}, here + "/relative/r.csv"},
        {{"~/logs", "r", "e"}, here + "/~/logs/r.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogFileFor(c.settings, march5).getFullPathName(), c.path) << c.path;
}

// What a log gained during a job: the rows appended, also when the plug-in cut the log down to
// its last part meanwhile.
TEST(LogRow, TextGainedSinceTheJobStarted)
{
    const std::string before = kBanner + Row("a", "Analysis", 0, 1) + Row("b", "Analysis", 0, 1);
    const std::string gained = Row("job", "Analysis", 0, 1);
    const struct
    {
        const char* name;
        std::string after;
    } cases[] = {
        {"appended", before + gained},
        {"cut down to its last row first", "\n" + Row("b", "Analysis", 0, 1) + gained},
        {"cut down to the new row", "\r\n" + gained},
        {"started anew", gained},
    };
    for (const auto& c : cases)
        for (const bool written : {false, true})
            EXPECT_EQ(GainedText(before, c.after, written), gained) << c.name;
    EXPECT_EQ(GainedText(before, before, false), "");
    EXPECT_EQ(GainedText(before, before, true), "") << "written, but its text is all old";
    EXPECT_EQ(GainedText(before, "\n" + Row("b", "Analysis", 0, 1), true), "") << "cut, no row";
}

// A log at its size limit, written meanwhile, that a trim cut by as much as it gained: its text
// is the same, and the rows it gained equal rows it held.
TEST(LogRow, TextGainedByALogThatLooksUnchanged)
{
    const std::string row = Row("job", "Analysis", 0, 1);
    std::string before = "\r\n";
    for (int i = 0; i < 5; ++i)
        before += row;
    EXPECT_EQ(GainedText(before, before, true), row);
    EXPECT_EQ(GainedText(before, before + row, true), row);
    EXPECT_EQ(GainedText(before, before, false), "");
}

// The log gained rows of the job's name from another writer: the job cannot tell which are
// its own and says so; without them, its rows are found.
TEST(JobLog, RowsOfAnotherJobOfTheSameNameAreNotPrinted)
{
    const TemporaryFolder folder;
    const LogSettings settings{folder.Path().string(), "log", "job"};
    const std::filesystem::path file = folder.Path() / "log.csv";
    std::ofstream(file, std::ios::binary) << kBanner << Row("job", "Analysis", 0, 1, "-30.0");
    const std::vector<Track> stereo = {{0, 2}};

    const JobLog log(settings, juce::Time::getCurrentTime());
    std::ofstream(file, std::ios::binary | std::ios::app) << Row("job", "Analysis", 0, 1, "-20.0");
    const JobRows found = log.ReadRows({"Analysis"}, stereo);
    ASSERT_EQ(found.rows.size(), 1u);
    EXPECT_EQ(found.rows[0].integrated, "-20.0");

    std::ofstream(file, std::ios::binary | std::ios::app) << Row("job", "Analysis", 0, 1, "-25.0");
    try
    {
        log.ReadRows({"Analysis"}, stereo);
        ADD_FAILURE() << "rows of two jobs taken as one's";
    }
    catch (const HostError& e)
    {
        EXPECT_EQ(e.Status(), kExitRowsUnclear);
        EXPECT_NE(std::string(e.what()).find("see the log"), std::string::npos) << e.what();
    }
}

// The log was written during the job, but its text is what it was: it reached its size limit,
// and a trim cut it by as much as the job's rows added, which equal rows it held. Whether the
// trim wrote a new file or cut the log in place, the job's rows are found.
TEST(JobLog, RowsOfALogWhoseTextDidNotChangeAreFound)
{
    const TemporaryFolder folder;
    const LogSettings settings{folder.Path().string(), "log", "job"};
    const std::filesystem::path file = folder.Path() / "log.csv";
    std::string text = "\r\n";
    for (int i = 0; i < 4; ++i)
        text += Row("job", "Analysis", 0, 1);
    const std::vector<Track> stereo = {{0, 2}};
    const struct
    {
        const char* name;
        void (*write)(const std::filesystem::path& file, const std::string& text);
    } cases[] = {
        {"trimmed into a new file",
         [](const std::filesystem::path& file, const std::string& text)
         {
             const std::filesystem::path temporary = file.string() + ".new";
             std::ofstream(temporary, std::ios::binary) << text;
             std::filesystem::rename(temporary, file);
         }},
        {"trimmed in place",
         [](const std::filesystem::path& file, const std::string& text)
         {
             struct stat state;
             ASSERT_EQ(stat(file.c_str(), &state), 0);
             std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
             // A later write: the clock may not have moved on since the job started.
             const timespec later[2] = {state.st_atim, {state.st_mtim.tv_sec + 1, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
         }},
    };
    for (const auto& c : cases)
    {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        const JobLog log(settings, juce::Time::getCurrentTime());
        c.write(file, text);
        try
        {
            const JobRows found = log.ReadRows({"Analysis"}, stereo);
            EXPECT_EQ(found.rows.size(), 1u) << c.name;
        }
        catch (const HostError& e)
        {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

// A log far past the writer's limit, made so by anyone who can write it or left untrimmed
// (a sparse file ends in zero bytes, which no trim keeps), is not read whole at every look for
// the job's rows: those are found in its end all the same, also when a trim cut it meanwhile.
TEST(JobLog, RowsOfAHugeLogAreFoundReadingOnlyItsEnd)
{
    const TemporaryFolder folder;
    const LogSettings settings{folder.Path().string(), "log", "job"};
    const std::filesystem::path file = folder.Path() / "log.csv";
    std::string rows;
    while (rows.size() < (3u << 20))
        rows += Row("old", "Analysis", 0, 1);
    const std::vector<Track> stereo = {{0, 2}};
    const struct
    {
        const char* name;
        void (*make)(const std::filesystem::path& file, const std::string& rows);
        bool trimmed;
    } cases[] = {
        {"zero bytes after a row",
         [](const std::filesystem::path& file, const std::string& rows)
         {
             std::ofstream(file, std::ios::binary) << rows.substr(0, 200);
             std::filesystem::resize_file(file, 64u << 20);
         },
         false},
        {"rows",
         [](const std::filesystem::path& file, const std::string& rows)
         { std::ofstream(file, std::ios::binary) << rows; },
         false},
        {"rows, then trimmed",
         [](const std::filesystem::path& file, const std::string& rows)
         { std::ofstream(file, std::ios::binary) << rows; },
         true},
    };
    for (const auto& c : cases)
    {
        c.make(file, rows);
        EXPECT_LE(ReadLogFile(file.string()).text.size(), 2u << 20) << c.name;
        const JobLog log(settings, juce::Time::getCurrentTime());
        const std::string added = "\r\n" + Row("job", "Analysis", 0, 1, "-20.0");
        if (c.trimmed) // as the writer trims: its last 128 KiB from a line break on
        {
            const std::string end = rows.substr(rows.size() - 131072);
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                << end.substr(end.find_first_of("\r\n")) << added;
        }
        else
            std::ofstream(file, std::ios::binary | std::ios::app) << added;
        try
        {
            const JobRows found = log.ReadRows({"Analysis"}, stereo);
            ASSERT_EQ(found.rows.size(), 1u) << c.name;
            EXPECT_EQ(found.rows[0].integrated, "-20.0") << c.name;
        }
        catch (const HostError& e)
        {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

// A default file name carries the date of writing: a job that ran across midnight has each row
// in the file of the day it was written, and its rows are found in the files of the days it
// spanned.
TEST(JobLog, RowsOfAJobAcrossMidnightAreFoundInEachDaysFile)
{
    const juce::Time now = juce::Time::getCurrentTime();
    const auto daysAgo = [now](int days) { return now - juce::RelativeTime::days(days); };
    const struct
    {
        int start;    // days before now that the job started
        int analysis; // days before now that its rows were written
        int process;
    } cases[] = {{1, 1, 0}, {2, 2, 0}, {2, 1, 0}, {2, 2, 1}, {1, 0, 0}, {0, 0, 0}};
    for (const auto& c : cases)
    {
        const TemporaryFolder folder;
        const LogSettings settings{folder.Path().string(), "", "job"};
        const JobLog log(settings, daysAgo(c.start));
        for (const auto& [day, row] : {std::pair(c.analysis, Row("job", "Analysis", 0, 1, "-20.0")),
                                       std::pair(c.process, Row("job", "Process", 0, 1))})
            std::ofstream(LogFileFor(settings, daysAgo(day)).getFullPathName().toStdString(),
                          std::ios::binary | std::ios::app)
                << row;
        const std::string what = std::to_string(c.start) + " " + std::to_string(c.analysis) + " " +
                                 std::to_string(c.process);
        try
        {
            const JobRows found = log.ReadRows({"Analysis", "Process"}, {{0, 2}});
            ASSERT_EQ(found.rows.size(), 2u) << what;
            EXPECT_EQ(found.rows[0].integrated, "-20.0") << what;
            EXPECT_EQ(found.rows[1].integrated, "-23.0") << what;
            EXPECT_EQ(found.file, LogFileFor(settings, daysAgo(c.process))) << what;
        }
        catch (const HostError& e)
        {
            ADD_FAILURE() << what << ": " << e.what();
        }
    }
}

// A FIFO or a device where the log should be: the host neither blocks on it nor waits for rows,
// and says what it is.
TEST(JobLog, ALogThatIsNoFileIsNamedAtOnce)
{
    const TemporaryFolder folder;
    ASSERT_EQ(mkfifo((folder.Path() / "fifo.csv").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", folder.Path() / "null.csv");
    const struct
    {
        const char* fileName;
        std::string what;
    } cases[] = {
        {"fifo", "fifo.csv' is a FIFO"},
        {"null", "null.csv' is a character device (a symbolic link to '/dev/null')"},
    };
    for (const auto& c : cases)
    {
        const JobLog log({folder.Path().string(), c.fileName, "job"}, juce::Time::getCurrentTime());
        try
        {
            log.ReadRows({"Analysis"}, {{0, 2}});
            ADD_FAILURE() << c.fileName << ": rows found";
        }
        catch (const HostError& e)
        {
            EXPECT_EQ(e.Status(), kExitLogNotWritten);
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

// A user without a home has no default log folder, and the plug-in writes no row there: the
// host says so at once instead of looking for a log under the root.
TEST(JobLog, NoDefaultFolderWithoutAHome)
{
    constexpr uid_t kUnknownUser = 2000000000;
    if (getpwuid(kUnknownUser) != nullptr)
        GTEST_SKIP() << "uid " << kUnknownUser << " has an entry in the password database";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        unsetenv("HOME");
        if (setuid(kUnknownUser) != 0)
            _exit(77);
        try
        {
            JobLog({"", "log", "job"}, juce::Time::getCurrentTime())
                .ReadRows({"Analysis"}, {{0, 2}});
        }
        catch (const HostError& e)
        {
            _exit(e.Status() == kExitLogNotWritten &&
                          std::string(e.what()).find("no home folder") != std::string::npos
                      ? 0
                      : 1);
        }
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot become uid " << kUnknownUser;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
