// The rows a job prints are its own, and a log the plug-in cannot write is reported as such.
#include "tests/host/HostProgram.h"

#include <cmath>
#include <fstream>

namespace
{

// Jobs whose rows share a name and a log file run one after another, so each prints its own
// figures: tones 2 dB apart, each read back at its own level.
TEST_F(HostTest, ParallelJobsOfOneNamePrintTheirOwnRows)
{
    constexpr int kJobs = 12;
    std::vector<std::string> inputs;
    for (int j = 0; j < kJobs; ++j)
    {
        const std::string name = "ep" + std::to_string(j);
        std::filesystem::create_directory(Folder() / name);
        inputs.push_back(
            Tone(name + "/mix.wav", 48000, 2, 0.1 * std::pow(10.0, -2.0 * j / 20.0), 0.5));
    }
    std::vector<Started> jobs;
    for (const std::string& input : inputs)
        jobs.push_back(Start({"normalise", input,
                              (std::filesystem::path(input).parent_path() / "out.wav").string(),
                              "--log-path", Logs().string(), "--log-file", "shared"}));
    for (int j = 0; j < kJobs; ++j)
    {
        const Outcome outcome = Wait(jobs[static_cast<size_t>(j)]);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::vector<std::string> analysis = TableLine(outcome.out, "Analysis", 1);
        ASSERT_GT(analysis.size(), 4u) << outcome.out;
        EXPECT_NEAR(std::stod(analysis[4]), -20.0 - 2.0 * j, 0.7) << "job " << j;
    }
}

// The log cannot take the rows: the output is written, the host says so, why, and ends with
// its own status.
TEST_F(HostTest, ALogThatCannotBeWrittenIsReported)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    std::ofstream(Folder() / "blocker") << "a file";
    std::filesystem::create_directories(Logs() / "taken.csv");
    const struct
    {
        const char* name;
        std::vector<std::string> options;
        std::string reason;
    } cases[] = {
        {"a file where the folder should be",
         {"--log-path", (Folder() / "blocker" / "logs").string()},
         "'" + (Folder() / "blocker").string() + "' is a file, not a folder"},
        {"a folder where the file should be",
         {"--log-path", Logs().string(), "--log-file", "taken"},
         "'" + (Logs() / "taken.csv").string() + "' is a folder"},
    };
    for (const auto& c : cases)
    {
        const std::string output = (Folder() / "out.wav").string();
        std::vector<std::string> arguments = {"normalise", input, output};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 3) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(output + " is written, but the loudness log"), std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
        SF_INFO info{};
        SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
        EXPECT_NE(file, nullptr) << c.name;
        sf_close(file);
        EXPECT_EQ(info.frames, 24000) << c.name;
        std::filesystem::remove(output);
    }
}

// The plug-in writes U+FFFD for each byte sequence of the name that is not UTF-8.
TEST_F(HostTest, AnInputNameThatIsNotUtf8FindsItsRows)
{
    const std::string input = Tone("caf\xe9 \xff\xfe.wav", 48000, 2, 0.1, 0.5);
    const Outcome outcome = Run({"analyse", input, "--log-path", Logs().string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_FALSE(TableLine(outcome.out, "Analysis", 1).empty()) << outcome.out;
    EXPECT_EQ(JobRows(outcome, "caf\uFFFD \uFFFD\uFFFD.wav", {"Analysis"}).size(), 1u);
}

// A name with a comma or a double quote is quoted in its rows, and the host reads it back.
TEST_F(HostTest, AnInputNameWithCommasOrQuotesFindsItsRows)
{
    const struct
    {
        const char* name;
        const char* field;
    } cases[] = {
        {"Show, Ep 3.wav", "\"Show, Ep 3.wav\""},
        {"The \"Best\" take.wav", "\"The \"\"Best\"\" take.wav\""},
        {"\"Both\", here.wav", "\"\"\"Both\"\", here.wav\""},
    };
    for (const auto& c : cases)
    {
        const Outcome outcome = Run({"analyse", Tone(c.name, 48000, 2, 0.1, 0.5), "--log-path",
                                     Logs().string(), "--log-file", "names"});
        ASSERT_EQ(outcome.exitCode, 0) << c.name << ": " << outcome.err;
        EXPECT_FALSE(TableLine(outcome.out, "Analysis", 1).empty()) << outcome.out;
        EXPECT_EQ(JobRows(outcome, c.name, {"Analysis"}).size(), 1u) << c.name;
        EXPECT_NE(
            ReadFile(Logs() / "names.csv").find(std::string("\r\n") + c.field + ",Analysis,0,1,"),
            std::string::npos)
            << c.name;
    }
}

} // namespace
