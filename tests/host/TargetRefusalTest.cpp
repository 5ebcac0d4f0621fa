// Targets that normalise may not replace are refused before the job runs, with the reason; a
// target whose name is nearly as long as a name can be is written.
#include "tests/host/HostProgram.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace
{

constexpr uid_t kOtherUser = 65534; // nobody
constexpr uid_t kOwner = 1001;      // of a file in a shared folder
constexpr gid_t kSharing = 1234;    // the group that shares it
constexpr int kCannot = 255;        // the status of a run as kOtherUser that could not be made

class TargetRefusalTest : public HostTest
{
protected:
    // The program run as kOtherUser, a member of groups besides its own, when the test may
    // become that user: root lets the test folder be entered and run from there by anyone.
    // Empty when the test cannot.
    std::optional<Outcome> RunAsOtherUser(const std::vector<std::string>& arguments,
                                          const std::vector<gid_t>& groups = {}) const
    {
        if (geteuid() != 0)
            return std::nullopt;
        chmod(Folder().c_str(), 0777);
        if (chown(RuntimeFolder().c_str(), kOtherUser, kOtherUser) != 0)
            return std::nullopt;
        int err[2];
        if (pipe(err) != 0)
            return std::nullopt;
        const pid_t child = fork();
        if (child < 0)
        {
            close(err[0]);
            close(err[1]);
            return std::nullopt;
        }
        if (child == 0)
        {
            close(err[0]);
            if (setgroups(groups.size(), groups.data()) != 0 || setgid(kOtherUser) != 0 ||
                setuid(kOtherUser) != 0)
                _exit(kCannot);
            try
            {
                const Outcome outcome = Run(arguments);
                [[maybe_unused]] const ssize_t written =
                    write(err[1], outcome.err.data(), outcome.err.size());
                // As a shell sees it; -1, that is kCannot, when it did not start.
                _exit(outcome.signal != 0 ? 128 + outcome.signal : outcome.exitCode);
            }
            catch (const std::exception&)
            {
                _exit(kCannot); // the test's folder cannot be entered
            }
        }
        close(err[1]);
        Outcome outcome;
        char buffer[4096];
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
            outcome.err.append(buffer, static_cast<size_t>(n));
        close(err[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) == kCannot)
            return std::nullopt;
        outcome.exitCode = WEXITSTATUS(status);
        return outcome;
    }

    void ExpectRefusedBeforeTheJob(const Outcome& outcome, const std::string& reason,
                                   const std::string& target, const std::string& before) const
    {
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_NE(outcome.err.find(reason), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("Analysis"), std::string::npos) << "no pass ran";
        EXPECT_FALSE(std::filesystem::exists(Logs())) << "the log gained no rows";
        EXPECT_TRUE(ReadFile(target) == before);
        EXPECT_TRUE(TemporaryOutputs().empty());
    }
};

// A target its user may not write is refused, as other audio tools refuse it. Run as the
// file's owner (root would be let write it).
TEST_F(TargetRefusalTest, RefusesAReadOnlyTarget)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::string target = Tone("read-only.wav", 44100, 1, 0.5, 0.1);
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    const std::string before = ReadFile(target);
    std::optional<Outcome> outcome;
    if (geteuid() != 0)
        outcome = Run({"normalise", input, target, "--log-path", Logs().string()});
    else if (chown(target.c_str(), kOtherUser, kOtherUser) == 0)
        outcome = RunAsOtherUser({"normalise", input, target, "--log-path", Logs().string()});
    if (!outcome)
        GTEST_SKIP() << "cannot run the program as the owner of a read-only file but root";
    ExpectRefusedBeforeTheJob(*outcome, target + " is read-only", target, before);
}

// In a sticky folder (like /tmp) only a file's owner may replace it, even when anyone may
// write it: the job is refused before its first pass, saying so.
TEST_F(TargetRefusalTest, RefusesAnotherUsersFileInAStickyFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's file needs root";
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::filesystem::path shared = Folder() / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string target = Tone("shared/theirs.wav", 44100, 1, 0.5, 0.1);
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    const std::string before = ReadFile(target);

    const std::optional<Outcome> outcome =
        RunAsOtherUser({"normalise", input, target, "--log-path", Logs().string()});
    if (!outcome)
        GTEST_SKIP() << "cannot run the program as another user";
    ExpectRefusedBeforeTheJob(*outcome,
                              target + " belongs to another user, and its folder " +
                                  shared.string() + " is sticky",
                              target, before);
}

// A link that another user planted in a shared folder, under the name the job will write, is not
// followed to a file of the job's user (even by root, and with the kernel's protection of such
// links off): the job is refused before its first pass and the file the link names is kept.
TEST_F(TargetRefusalTest, RefusesALinkAnotherUserPlantedInASharedFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's link needs root";
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::filesystem::path shared = Folder() / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = Tone("mine.wav", 44100, 1, 0.5, 0.1);
    const std::string before = ReadFile(victim);
    const std::string link = (shared / "out.wav").string();
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);

    const Outcome outcome = Run({"normalise", input, link, "--log-path", Logs().string()});
    ExpectRefusedBeforeTheJob(outcome, "is a symbolic link of another user", victim, before);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// A file replaced in a folder its group shares keeps that group, where the user who replaces it
// is a member, so that its owner and the group keep their access; the mode stays as it was.
TEST_F(TargetRefusalTest, AReplacedFileKeepsItsGroupWhereTheUserIsAMember)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's file in a group's folder needs root";
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::filesystem::path shared = Folder() / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(chown(shared.c_str(), kOwner, kSharing), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0775), 0); // no set-group-ID: new files get their maker's
    const std::string target = Tone("shared/t.wav", 44100, 1, 0.5, 0.1);
    ASSERT_EQ(chown(target.c_str(), kOwner, kSharing), 0);
    ASSERT_EQ(chmod(target.c_str(), 0664), 0);

    const std::optional<Outcome> outcome =
        RunAsOtherUser({"normalise", input, target, "--log-path", Logs().string()}, {kSharing});
    if (!outcome)
        GTEST_SKIP() << "cannot run the program as another user";
    ASSERT_EQ(outcome->exitCode, 0) << outcome->err;
    struct stat state;
    ASSERT_EQ(stat(target.c_str(), &state), 0);
    EXPECT_EQ(state.st_gid, kSharing);
    EXPECT_EQ(state.st_uid, kOtherUser) << "only root gives a file away";
    EXPECT_EQ(state.st_mode & 07777, 0664u);
    EXPECT_TRUE(TemporaryOutputs().empty());
}

// Root, who may give a file to its owner, keeps the owner and the group of a file it replaces,
// and its mode, set-group-ID bit included (a change of owner would clear it).
TEST_F(TargetRefusalTest, AFileReplacedByRootKeepsItsOwnerGroupAndMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's file needs root";
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::string target = Tone("theirs.wav", 44100, 1, 0.5, 0.1);
    ASSERT_EQ(chown(target.c_str(), kOwner, kSharing), 0);
    ASSERT_EQ(chmod(target.c_str(), 02664), 0);

    const Outcome outcome = Run({"normalise", input, target, "--log-path", Logs().string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    struct stat state;
    ASSERT_EQ(stat(target.c_str(), &state), 0);
    EXPECT_EQ(state.st_uid, kOwner);
    EXPECT_EQ(state.st_gid, kSharing);
    EXPECT_EQ(state.st_mode & 07777, 02664u);
}

// The temporary output's name is shortened where `.NAME.XXXXXX` would be too long.
TEST_F(TargetRefusalTest, WritesATargetWhoseNameIsNearlyAsLongAsANameCanBe)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    std::string accented;
    for (int i = 0; i < 125; ++i)
        accented += "\xC3\xA9"; // é: a cut must not split it
    const struct
    {
        std::string name;
        bool exists;
    } cases[] = {
        {std::string(244, 'a') + ".wav", false},
        {std::string(247, 'b') + ".wav", true},
        {std::string(251, 'c') + ".wav", false},
        {std::string(251, 'd') + ".wav", true},
        {accented + ".wav", false},
    };
    for (const auto& c : cases)
    {
        const std::filesystem::path target = Folder() / c.name;
        if (c.exists)
            Tone(c.name, 44100, 1, 0.5, 0.1);
        const Outcome outcome =
            Run({"normalise", input, target.string(), "--log-path", Logs().string()});
        EXPECT_EQ(outcome.exitCode, 0) << c.name.size() << " bytes: " << outcome.err;
        SF_INFO info{};
        SNDFILE* file = sf_open(target.c_str(), SFM_READ, &info);
        sf_close(file);
        EXPECT_EQ(info.samplerate, 48000) << c.name.size() << " bytes";
        EXPECT_TRUE(TemporaryOutputs().empty()) << c.name.size() << " bytes";
    }
}

} // namespace
