// The host finds the job's rows where the plug-in writes them, whatever the log held, and says
// at once why they cannot arrive when it can see why.
#include "tests/host/HostProgram.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace
{

// The home of this user in the password database, where the plug-in's default folder lies
// when HOME does not name one.
std::filesystem::path UsersHome()
{
    const passwd* user = getpwuid(getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// The folders of a path that do not exist yet: removed again, when empty, as the object ends.
class NewFolders
{
public:
    explicit NewFolders(const std::filesystem::path& deepest)
    {
        for (std::filesystem::path folder = deepest; !std::filesystem::exists(folder);
             folder = folder.parent_path())
            created.push_back(folder);
    }
    ~NewFolders()
    {
        std::error_code ignored;
        for (const std::filesystem::path& folder : created)
            std::filesystem::remove(folder, ignored); // only when empty
    }
    NewFolders(const NewFolders&) = delete;
    NewFolders& operator=(const NewFolders&) = delete;

private:
    std::vector<std::filesystem::path> created; // deepest first
};

// Host and plug-in agree where the log lies: without HOME, with an empty HOME (the default
// folder lies in the home from the password database), in a folder named "~" and in a folder
// relative to the current one.
TEST_F(HostTest, TheHostFindsTheLogWhereThePluginWritesIt)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::string fileName = "plenio-test-" + std::to_string(getpid());
    const struct
    {
        const char* name;
        std::optional<std::string> home;
        std::vector<std::string> options;
        std::filesystem::path log;
    } cases[] = {
        {"HOME unset", std::nullopt, {}, UsersHome() / "Documents/PlenioLogs"},
        {"HOME empty", "", {}, UsersHome() / "Documents/PlenioLogs"},
        {"a folder named ~", Home().string(), {"--log-path", "~/logs"}, Folder() / "~/logs"},
        {"a relative folder", Home().string(), {"--log-path", "rel/logs"}, Folder() / "rel/logs"},
    };
    std::string skipped;
    for (const auto& c : cases)
    {
        if (c.log.is_relative() || access(UsersHome().c_str(), W_OK) != 0)
        {
            skipped += std::string(" ") + c.name + ";";
            continue;
        }
        const NewFolders folders(c.log);
        const std::filesystem::path log = c.log / (fileName + ".csv");
        SetHome(c.home);
        std::vector<std::string> arguments = {"analyse", input, "--log-file", fileName};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.out.find("Log:    " + log.string() + "\n"), std::string::npos)
            << c.name << ": " << outcome.out;
        EXPECT_EQ(FindJobRows(ReadFile(log), "tone.wav", {"Analysis"}).size(), 1u) << c.name;
        std::filesystem::remove(log);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "this user's home cannot take a log, untested:" << skipped;
}

// Where the host can see why the rows cannot arrive, it says so at once, not after waiting for
// them, and not with a reason that does not hold.
TEST_F(HostTest, TheReasonTheRowsCannotArriveIsSaid)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    std::filesystem::create_directories(Logs());
    std::filesystem::create_symlink("/dev/null", Logs() / "null.csv");
    ASSERT_EQ(mkfifo((Logs() / "fifo.csv").c_str(), 0600), 0);
    std::filesystem::create_symlink(Folder() / "nowhere", Folder() / "dangling");
    const std::string longName(300, 'n');
    const struct
    {
        const char* name;
        std::vector<std::string> options;
        std::string reason;
    } cases[] = {
        {"a name too long",
         {"--log-path", Logs().string(), "--log-file", longName},
         "the name '" + longName + ".csv' is longer than the 255 bytes a name can have"},
        {"a link to a device",
         {"--log-path", Logs().string(), "--log-file", "null"},
         "'" + (Logs() / "null.csv").string() +
             "' is a character device (a symbolic link to '/dev/null')"},
        {"a FIFO",
         {"--log-path", Logs().string(), "--log-file", "fifo"},
         "'" + (Logs() / "fifo.csv").string() + "' is a FIFO"},
        {"a dangling link as the folder",
         {"--log-path", (Folder() / "dangling" / "logs").string()},
         "'" + (Folder() / "dangling").string() + "' is a symbolic link to '" +
             (Folder() / "nowhere").string() + "', which does not exist"},
        {"a folder under /proc",
         {"--log-path", "/proc/plenio-logs"},
         "'/proc' is on the kernel's proc file system, which cannot hold the log"},
        {"a folder under /sys",
         {"--log-path", "/sys/plenio-logs"},
         "'/sys' is on the kernel's sysfs file system, which cannot hold the log"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments = {"analyse", input};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 3) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("cannot be written: " + c.reason), std::string::npos)
            << c.name << ": " << outcome.err;
    }
}

// Another user planted a link under the log's name in a shared folder, to a file of the user
// who runs the job: the job's row does not go there, the file stays whole, and the host says
// why the row cannot arrive.
TEST_F(HostTest, ALinkAnotherUserPlantedInTheLogsFolderIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a link of another user";
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    std::filesystem::create_directories(Logs());
    std::filesystem::permissions(Logs(), std::filesystem::perms(01777));
    const std::filesystem::path notes = Folder() / "notes.txt";
    const std::string text(248000, 'n');
    std::ofstream(notes, std::ios::binary) << text;
    const std::filesystem::path link = Logs() / "shared.csv";
    std::filesystem::create_symlink(notes, link);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);

    const Outcome outcome =
        Run({"analyse", input, "--log-path", Logs().string(), "--log-file", "shared"});
    EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
    EXPECT_NE(outcome.err.find("cannot be written: '" + link.string() +
                               "' is a symbolic link of another user (uid 65534) in '" +
                               Logs().string() + "', a folder that others may write"),
              std::string::npos)
        << outcome.err;
    EXPECT_TRUE(ReadFile(notes) == text) << "the file the link leads to was changed";
}

// The log is at its size limit and holds nothing but rows equal to the job's: the trim before
// the job's row cuts exactly one row away, so the log's text after the job is byte for byte
// the text before it. The job's rows are found all the same.
TEST_F(HostTest, RowsEqualToThoseALogAtItsLimitHeldAreFound)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const Outcome probe = Run({"analyse", input, "--log-path", Logs().string(), "--log-file",
                               "probe", "--log-entry", "p"});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    const std::string probeLog = ReadFile(Logs() / "probe.csv");
    const std::string::size_type row = probeLog.find("\np,Analysis,");
    ASSERT_NE(row, std::string::npos) << probeLog;
    const std::string fields = probeLog.substr(row + 2, probeLog.find('\n', row + 1) - row - 2);

    // Rows of a length that divides 131070, so that a log of 131072 bytes and one row more is
    // trimmed by exactly one row: CR LF, then rows of text, LF, CR LF.
    constexpr size_t kLimit = 131072;
    size_t rowBytes = fields.size() + 4;
    while ((kLimit - 2) % rowBytes != 0)
        ++rowBytes;
    const std::string name(rowBytes - 3 - fields.size(), 'n');
    std::string log = "\r\n";
    while (log.size() < kLimit + rowBytes)
        log += name + fields + "\n\r\n";
    ASSERT_EQ(log.size(), kLimit + rowBytes);
    std::ofstream(Logs() / "limit.csv", std::ios::binary) << log;

    const Outcome outcome = Run({"analyse", input, "--log-path", Logs().string(), "--log-file",
                                 "limit", "--log-entry", name});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(JobRows(outcome, name, {"Analysis"}).size(), 1u) << outcome.out;
    EXPECT_TRUE(ReadFile(Logs() / "limit.csv") == log) << "the log's text changed";
}

// Host and plug-in refuse the same log file names, and no value may hold a control character;
// the entry name is the input's file name only where the user gives none, and a control
// character in that default is replaced.
TEST_F(HostTest, LogNamesAreCheckedAsThePluginReadsThem)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const struct
    {
        const char* name;
        std::vector<std::string> options;
        std::string message;
    } refused[] = {
        {"a backslash in the file name",
         {"--log-file", "a\\b"},
         "--log-file a\\b: the log file name is a name, not a path"},
        {"a tab in the entry name",
         {"--log-entry", "a\tb"},
         "--log-entry holds a control character"},
        {"a line feed in the entry name",
         {"--log-entry", "a\nb"},
         "--log-entry holds a control character"},
    };
    for (const auto& c : refused)
    {
        std::vector<std::string> arguments = {"analyse", input, "--log-path", Logs().string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 2) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ": " << outcome.err;
    }

    const std::string take = Tone("take\t1\r\n.wav", 48000, 2, 0.1, 0.5);
    const Outcome named = Run({"analyse", take, "--log-path", Logs().string(), "--log-entry", "t"});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(JobRows(named, "t", {"Analysis"}).size(), 1u) << named.out;
    const Outcome unnamed = Run({"analyse", take, "--log-path", Logs().string()});
    EXPECT_EQ(unnamed.exitCode, 0) << unnamed.err;
    EXPECT_EQ(JobRows(unnamed, "take\uFFFD1\uFFFD\uFFFD.wav", {"Analysis"}).size(), 1u)
        << unnamed.out;
}

} // namespace
