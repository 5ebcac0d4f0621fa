// The repository's main command runs the program without writing anything when the build is
// current, so a user who can only read the build runs it; otherwise it sets up and builds.
// The command runs here in a copy of the repository's shape whose set-up script and programs
// stand in for the real ones and say when they ran.
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{

const std::filesystem::path kSourceRoot =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

void WriteScript(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/usr/bin/env bash\n" << text;
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

std::string Read(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every file and folder below root with its modification time: what a run wrote shows.
std::string Listing(const std::filesystem::path& root)
{
    std::string listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        listing += entry.path().string() + " " +
                   std::to_string(entry.last_write_time().time_since_epoch().count()) + "\n";
    return listing;
}

struct CommandRun
{
    int status = -1;
    std::string output;
};

class MainCommandTest : public testing::Test
{
protected:
    MainCommandTest()
    {
        // Readable by any user, for the run as another one.
        std::filesystem::permissions(Root().parent_path(), std::filesystem::perms(0755));
        std::filesystem::create_directories(Root() / "host");
        std::filesystem::copy_file(kSourceRoot / "plenio", Root() / "plenio");
        std::ofstream(Root() / "CMakeLists.txt") << "project(fake)\n";
        std::ofstream(Root() / "host" / "Main.cpp") << "int main() {}\n";
        // The set-up records its runs outside the tree and makes programs that say they ran.
        WriteScript(Root() / "scripts" / "setup",
                    "[ \"$1\" = --check ] && exit \"${FAKE_MISSING:-0}\"\n"
                    "echo ran >> " +
                        SetupRuns().string() +
                        "\n"
                        "mkdir -p \"$1/bin\" && touch \"$1/bin/Plenio.qmx\"\n"
                        "printf '#!/bin/sh\\necho \"program: $*\"\\n' > \"$1/bin/plenio\"\n"
                        "printf '#!/bin/sh\\ntouch \"$1\"\\n' > \"$1/bin/plenio-example\"\n"
                        "chmod 755 \"$1/bin/plenio\" \"$1/bin/plenio-example\"\n");
        std::filesystem::create_directories(Root() / "examples");
        std::filesystem::permissions(Root() / "plenio", std::filesystem::perms(0755));
    }

    std::filesystem::path Root() const { return temporary.Path() / "repo"; }
    std::filesystem::path SetupRuns() const { return temporary.Path() / "setup-runs"; }
    size_t SetupCount() const
    {
        const std::string runs = Read(SetupRuns());
        return static_cast<size_t>(std::count(runs.begin(), runs.end(), '\n'));
    }

    // The main command with the arguments, run by the shell with its output captured.
    CommandRun Main(const std::string& arguments, const std::string& prefix = "") const
    {
        const std::string command =
            prefix + " " + (Root() / "plenio").string() + " " + arguments + " 2>&1";
        CommandRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return run;
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            run.output.append(buffer, n);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // When dpkg last changed its packages; now on a system without it.
    static std::filesystem::file_time_type DpkgStatusTime()
    {
        std::error_code none;
        const auto time = std::filesystem::last_write_time("/var/lib/dpkg/status", none);
        return none ? std::filesystem::file_time_type::clock::now() : time;
    }

    // Moves the tree, and then the last set-up, to before that time.
    void SetUpBefore(std::filesystem::file_time_type time) const
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Root()))
            std::filesystem::last_write_time(entry.path(), time - std::chrono::seconds(100));
        std::filesystem::last_write_time(Root(), time - std::chrono::seconds(100));
        std::filesystem::last_write_time(Root() / "build" / "release" / ".plenio-built",
                                         time - std::chrono::seconds(1));
    }

    // An edit after the build: only the file's time matters.
    static void Edit(const std::filesystem::path& path)
    {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now());
    }

private:
    TemporaryFolder temporary;
};

TEST_F(MainCommandTest, BuildsOnlyWhatIsNotCurrent)
{
    CommandRun run = Main("analyse a.wav");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("program: analyse a.wav"), std::string::npos) << run.output;
    EXPECT_EQ(SetupCount(), 1u) << "the first run sets up and builds";

    run = Main("--help");
    EXPECT_NE(run.output.find("program: --help"), std::string::npos) << run.output;
    EXPECT_EQ(SetupCount(), 1u) << "a current build is used as it is";

    const struct
    {
        const char* change;
        void (*make)(const std::filesystem::path& root);
    } changes[] = {
        {"a source", [](const std::filesystem::path& root) { Edit(root / "host" / "Main.cpp"); }},
        {"a CMake file", [](const std::filesystem::path& root) { Edit(root / "CMakeLists.txt"); }},
        {"the set-up", [](const std::filesystem::path& root) { Edit(root / "scripts" / "setup"); }},
        {"a new source",
         [](const std::filesystem::path& root)
         {
             std::ofstream(root / "host" / "New.cpp") << "\n";
             Edit(root / "host" / "New.cpp");
         }},
        {"a removed source", [](const std::filesystem::path& root)
         { std::filesystem::remove(root / "host" / "New.cpp"); }},
        {"a lost program", [](const std::filesystem::path& root)
         { std::filesystem::remove(root / "build" / "release" / "bin" / "plenio"); }},
    };
    size_t expected = 1;
    for (const auto& c : changes)
    {
        c.make(Root());
        run = Main("--help");
        EXPECT_EQ(run.status, 0) << c.change << ": " << run.output;
        EXPECT_EQ(SetupCount(), ++expected) << c.change;
        Main("--help");
        EXPECT_EQ(SetupCount(), expected) << c.change << ": built once";
    }

    // dpkg is asked only when its status changed since the last set-up.
    SetUpBefore(DpkgStatusTime());
    Main("--help");
    EXPECT_EQ(SetupCount(), expected) << "every package is there";
    Main("--help", "FAKE_MISSING=1");
    EXPECT_EQ(SetupCount(), ++expected) << "a package is missing";

    // Outputs written beside the command, or in folders of their own in the checkout, do not
    // make it build again.
    std::ofstream(Root() / "out.wav") << "\n";
    Main("--help");
    EXPECT_EQ(SetupCount(), expected);
    for (const char* output : {"out/x.wav", "out/deeper/y.wav", "scripts/takes/z.wav"})
    {
        std::filesystem::create_directories((Root() / output).parent_path());
        std::ofstream(Root() / output) << "\n";
        Main("--help");
        EXPECT_EQ(SetupCount(), expected) << output;
    }
}

TEST_F(MainCommandTest, AUserWhoCanOnlyReadTheBuildRunsTheProgram)
{
    ASSERT_EQ(Main("--help").status, 0);
    std::string prefix;
    if (geteuid() == 0)
    {
        // Permission bits do not stop root: run as nobody.
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "running as root without setpriv to run as another user";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups --";
    }
    const std::filesystem::path root = Root();
    // An output written in the checkout since the build changes nothing the build reads.
    std::filesystem::create_directories(root / "out");
    std::ofstream(root / "out" / "x.wav") << "\n";
    const std::string before = Listing(root);
    ASSERT_EQ(std::system(("chmod -R a-w,a+rX " + root.string()).c_str()), 0);

    const CommandRun run = Main("analyse x.wav", prefix);
    std::system(("chmod -R u+w " + root.string()).c_str());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("program: analyse x.wav"), std::string::npos) << run.output;
    EXPECT_EQ(Listing(root), before) << "nothing written";
    EXPECT_EQ(SetupCount(), 1u);
}

} // namespace
