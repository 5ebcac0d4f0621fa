/*
 * End-to-end tests of the plenio program. Each test runs it through the HostTest fixture on
 * generated tones and checks the exit status, the printed table and messages, the output file's
 * format and the rows the log gained. The expected levels follow from the tone: a 997 Hz sine of
 * peak 0.1 on two channels reads about -20 LUFS. One of peak 0.05 reads about -26, which normalise
 * must bring to about -23 with no loudness option given.
 */
#include "tests/host/HostProgram.h"

#include <fstream>

namespace
{

TEST_F(HostTest, AnalysePrintsTheTableAndWritesTheLog)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1);
    // --log-path keeps the log inside the test folder, and JobRows reads it back through the
    // "Log:" line.
    const Outcome outcome = Run({"analyse", input, "--log-path", Logs().string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    EXPECT_NE(outcome.out.find("Integrated LUFS"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Analysis"), std::string::npos) << outcome.out;
    const std::vector<LogRow> rows = JobRows(outcome, "tone.wav", {"Analysis"});
    ASSERT_EQ(rows.size(), 1u) << outcome.out;
    // A sine of peak 0.1 is -20 dBFS, and on two channels its loudness reads near -20 LUFS.
    EXPECT_NEAR(std::stof(rows[0].integrated), -20.0f, 0.5f);
    EXPECT_NE(outcome.out.find(rows[0].integrated), std::string::npos) << "in the table";
    // The test expects "Process" only with a second pass, so analyse must print none.
    EXPECT_EQ(outcome.out.find("Process"), std::string::npos) << "one pass only";
}

// Whatever the sample format, the plug-in gets the samples at their own level: a tone of
// peak 0.1 on both channels reads about -20 LUFS.
TEST_F(HostTest, ReadsEveryFormatAtItsOwnLevel)
{
    // The cases are integer, float and double samples in three containers. Each must reach the
    // plug-in at the same scale, and a true peak near -20 dBTP shows the samples were not read at
    // another scale.
    const struct
    {
        const char* name;
        int format;
    } cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases)
    {
        const Outcome outcome = Run(
            {"analyse", Tone(c.name, 48000, 2, 0.1, 1.0, c.format), "--log-path", Logs().string()});
        ASSERT_EQ(outcome.exitCode, 0) << c.name << ": " << outcome.err;
        const std::vector<LogRow> rows = JobRows(outcome, c.name, {"Analysis"});
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_NEAR(std::stof(rows[0].integrated), -20.0f, 0.5f) << c.name;
        EXPECT_NEAR(std::stof(rows[0].truePeak), -20.0f, 0.2f) << c.name;
    }
}

TEST_F(HostTest, NormaliseWritesTheOutputAndBothPasses)
{
    // Peak 0.05 is about 6 dB below 0.1, so analysis reads near -26 and the processed pass near
    // -23, a gain of about 3 dB.
    const std::string input = Tone("tone.wav", 44100, 2, 0.05);
    const std::string output = (Folder() / "out.wav").string();
    const Outcome outcome =
        Run({"normalise", input, output, "--log-path", Logs().string(), "--log-entry", "job"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    const std::vector<LogRow> rows = JobRows(outcome, "job", {"Analysis", "Process"});
    ASSERT_EQ(rows.size(), 2u) << outcome.out;
    EXPECT_NEAR(std::stof(rows[0].integrated), -26.0f, 0.5f);
    EXPECT_NEAR(std::stof(rows[1].integrated), -23.0f, 0.15f);

    SF_INFO info{};
    SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    // The output keeps the input's format, rate and channels. Tone's default 3 s at 44100 Hz is
    // 132300 frames, and none may be added or dropped.
    EXPECT_EQ(info.frames, 3 * 44100);
}

TEST_F(HostTest, DefaultLogIsInTheDocumentsFolder)
{
    // With no --log-path, the log must go to Documents/PlenioLogs under the fixture's HOME. Its
    // name starts with Log and ends in .csv, and the program prints it after "Log:" and four
    // spaces.
    const Outcome outcome = Run({"analyse", Tone("tone.wav", 48000, 2, 0.1)});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    const std::filesystem::path folder = Home() / "Documents" / "PlenioLogs";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    const auto file = *std::filesystem::directory_iterator(folder);
    EXPECT_EQ(file.path().filename().string().rfind("Log", 0), 0u);
    EXPECT_EQ(file.path().extension(), ".csv");
    EXPECT_NE(outcome.out.find("Log:    " + file.path().string() + "\n"), std::string::npos)
        << outcome.out;
    EXPECT_EQ(JobRows(outcome, "tone.wav", {"Analysis"}).size(), 1u);
}

// Text that would close the entry name's element and open another one arrives as text.
TEST_F(HostTest, UserTextCannotChangeTheParameterDocument)
{
    const std::filesystem::path elsewhere = Folder() / "elsewhere";
    // The entry tries to close logEntryName and set logPath to a folder of its own, and it adds
    // quotes, an ampersand and a comment. The log row must carry the whole text as its name, and
    // that folder must not be created.
    const std::string entry = "x</logEntryName><logPath>" + elsewhere.string() +
                              "</logPath><logEntryName>y & 'z' \"w\" <!-- -->";
    const Outcome outcome = Run({"analyse", Tone("tone.wav", 48000, 2, 0.1), "--log-path",
                                 Logs().string(), "--log-entry", entry});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(JobRows(outcome, entry, {"Analysis"}).size(), 1u) << outcome.out;
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

// Inputs the plug-in cannot take, and options that make no job, fail before anything is
// written: a message on stderr, a non-zero exit, no output and no log.
TEST_F(HostTest, RefusesCleanlyWithoutWritingAnything)
{
    // A file with a .wav name but text content, for the "not audio" case.
    const std::string text = (Folder() / "notes.wav").string();
    std::ofstream(text) << "not audio";
    // Each case pairs a bad input or option with a fragment that stderr must hold. E.g. 22050 Hz
    // is refused for its rate, 65 channels for its count, and --layout 2 because a mono file lacks
    // the two channels.
    const struct
    {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {"unsupported rate", Tone("slow.wav", 22050, 2, 0.1), {}, "sample rate 22050 Hz"},
        {"missing file", (Folder() / "missing.wav").string(), {}, "cannot read"},
        {"not audio", text, {}, "cannot read"},
        {"too many channels", Tone("wide.wav", 48000, 65, 0.1, 0.1), {}, "65 channels"},
        {"layout beyond the channels",
         Tone("mono.wav", 48000, 1, 0.1),
         {"--layout", "2"},
         "needs 2 channels"},
        {"not a number", Tone("tone.wav", 48000, 2, 0.1), {"--loudness", "loud"}, "--loudness"},
        {"bad layout code", Tone("tone.wav", 48000, 2, 0.1), {"--layout", "9"}, "--layout"},
        {"frame rate the plug-in does not offer",
         Tone("tone.wav", 48000, 2, 0.1),
         {"--frame-rate", "96000"},
         "--frame-rate 96000"},
    };
    // Every case shares one output path, so an output written by one case would also fail the
    // cases after it.
    const std::string output = (Folder() / "out.wav").string();
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments = {"normalise", c.input, output, "--log-path",
                                              Logs().string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        EXPECT_NE(outcome.exitCode, 0) << c.name;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ": " << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
        // The log folder must not exist after any case, so no case may create it, even empty.
        EXPECT_FALSE(std::filesystem::exists(Logs())) << c.name;
        // A hidden name starting ".out.wav" marks a temporary output derived from the target
        // out.wav that was left behind.
        for (const auto& entry : std::filesystem::directory_iterator(Folder()))
            EXPECT_NE(entry.path().filename().string().rfind(".out.wav", 0), 0u)
                << c.name << ": a temporary output is left";
    }
}

TEST_F(HostTest, PrintsTheSchemeAndTheHelp)
{
    const Outcome scheme = Run({"scheme"});
    EXPECT_EQ(scheme.exitCode, 0) << scheme.err;
    // The scheme must be the first thing on stdout, with nothing printed before the tag.
    EXPECT_EQ(scheme.out.rfind("<scheme version=\"1.00\">", 0), 0u) << scheme.out;

    // --help alone is a valid run that exits 0, and its usage text names the normalise form.
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("plenio normalise INPUT OUTPUT"), std::string::npos);
}

} // namespace
