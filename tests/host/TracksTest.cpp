// The tracks a job measures: chosen from the file's channel count unless the user chooses,
// printed in the file's channels, with each track's gain and the targets it missed.
#include "tests/host/HostProgram.h"

#include <cmath>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

namespace
{

TEST_F(HostTest, TheLayoutFollowsTheFileUnlessTheUserChoosesOne)
{
    const struct
    {
        int channels;
        std::vector<std::string> options;
        std::vector<std::string> tracks; // "channels format" per track
        const char* outside;             // channels the host names as in no track
    } cases[] = {
        {1, {}, {"0 Mono"}, nullptr},
        {2, {}, {"0-1 Stereo"}, nullptr},
        {6, {}, {"0-5 5.1"}, nullptr},
        {8, {}, {"0-5 5.1", "6-7 Stereo"}, nullptr},
        {4, {"--layout", "2"}, {"0-1 Stereo"}, "channels 2-3 of "},
        {6, {"--groups", "1"}, {"0-1 Stereo"}, "channels 2-5 of "},
    };
    for (const auto& c : cases)
    {
        const std::string input =
            Tone("in" + std::to_string(c.channels) + ".wav", 48000, c.channels, 0.1, 0.5);
        std::vector<std::string> arguments = {"analyse", input, "--log-path", Logs().string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        for (size_t t = 0; t < c.tracks.size(); ++t)
        {
            const std::vector<std::string> line =
                TableLine(outcome.out, "Analysis", static_cast<int>(t) + 1);
            ASSERT_GT(line.size(), 3u) << outcome.out;
            EXPECT_EQ(line[2] + " " + line[3], c.tracks[t]) << c.channels << " channels";
        }
        EXPECT_TRUE(
            TableLine(outcome.out, "Analysis", static_cast<int>(c.tracks.size()) + 1).empty());
        if (c.outside != nullptr)
            EXPECT_NE(outcome.err.find(std::string(c.outside) + input +
                                       " belong to no track: they are neither measured nor "
                                       "processed"),
                      std::string::npos)
                << outcome.err;
        else
            EXPECT_EQ(outcome.err.find("belong to no track"), std::string::npos) << outcome.err;
    }

    const Outcome asked = Run({"analyse", Tone("four.wav", 48000, 4, 0.1, 0.5)});
    EXPECT_EQ(asked.exitCode, 2);
    EXPECT_NE(asked.err.find("has 4 channels: choose its tracks with --layout"), std::string::npos)
        << asked.err;
    EXPECT_NE(asked.err.find("1 mono, 2 stereo, 3 2+2"), std::string::npos) << asked.err;
}

// The log counts channels over the tracks; the table counts the file's. A programme shorter
// than 3 s has no short-term loudness or loudness range: never measured, printed as "–".
TEST_F(HostTest, TheTableSpeaksInFileChannels)
{
    const Outcome outcome = Run({"analyse", Tone("wide.wav", 48000, 16, 0.1, 1.0), "--layout",
                                 "6,3", "--log-path", Logs().string(), "--log-entry", "wide"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const char* const expected[] = {"0-5", "8-9", "10-11"};
    for (int t = 0; t < 3; ++t)
    {
        const std::vector<std::string> line = TableLine(outcome.out, "Analysis", t + 1);
        ASSERT_EQ(line.size(), 12u) << outcome.out;
        EXPECT_EQ(line[2], expected[t]);
        EXPECT_EQ(line[5], "\u2013") << "loudness range";
        EXPECT_EQ(line[8], "\u2013") << "maximum short-term loudness";
        EXPECT_EQ(line[9], "\u2013") << "its time code";
    }
    const std::vector<LogRow> rows = JobRows(outcome, "wide", {"Analysis"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].firstChannel, 6) << "the log keeps its own counting";
    EXPECT_EQ(rows[2].firstChannel, 8);
}

// The example programme's true peaks need the limiter: at -23 LUFS it lands within 0.5 LU,
// at -16 LUFS the limiter keeps it further away, and the host says so.
TEST_F(HostTest, SaysWhenTheLimiterKeptATrackFromItsTarget)
{
    const std::string example = (Folder() / "programme.wav").string();
    const std::filesystem::path generator =
        std::filesystem::path(std::getenv("PLENIO_PLUGIN")).parent_path() / "plenio-example";
    std::string program = generator.string();
    std::string target = example;
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t child = 0;
    int status = -1;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv, nullptr), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);

    for (const char* loudness : {"-23", "-16"})
    {
        const Outcome outcome = Run({"normalise", example, (Folder() / "out.wav").string(),
                                     "--log-path", Logs().string(), "--loudness", loudness});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::vector<std::string> analysis = TableLine(outcome.out, "Analysis", 1);
        const std::vector<std::string> process = TableLine(outcome.out, "Process", 1);
        ASSERT_EQ(process.size(), 13u) << outcome.out;
        const double gain = std::stod(process[4]) - std::stod(analysis[4]);
        EXPECT_NEAR(std::stod(process[5]), gain, 0.01) << outcome.out;

        const double missed = std::stod(loudness) - std::stod(process[4]);
        const std::string::size_type said = outcome.out.find(
            "Track 1 (channels 0-1) ends at " + process[4] + " LUFS programme loudness, ");
        if (missed <= 0.5)
        {
            EXPECT_EQ(said, std::string::npos) << outcome.out;
            continue;
        }
        ASSERT_NE(said, std::string::npos) << outcome.out;
        char by[64];
        std::snprintf(by, sizeof by, "%.1f LU below its target of %s.0 LUFS", missed, loudness);
        EXPECT_NE(outcome.out.find(by, said), std::string::npos) << outcome.out;
        EXPECT_NE(
            outcome.out.find("the true-peak limiter held its true peaks under -1.0 dBTP", said),
            std::string::npos)
            << outcome.out;
    }
}

// One second of a quiet 997 Hz tone, stereo at 48 kHz, raised by 17 dB to -23 LUFS, with 40
// frames of a -6 dBFS tone at 0.49 of the rate that end 84 frames before the end. Limited by
// about 10 dB, that tone is still sounding where the limited track's returned audio stops, 95
// frames before the input does, and the output peaks between its last samples and the silence
// after them, where the limiter cannot reach.
std::string ProgrammeLoudAtTheLimitedEnd(const std::filesystem::path& path)
{
    constexpr int kRate = 48000;
    constexpr size_t kFrames = kRate;
    constexpr size_t kBurst = 40;
    constexpr size_t kFirst = kFrames - 84 - kBurst + 1;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<short> samples(2 * kFrames);
    for (size_t i = 0; i < kFrames; ++i)
    {
        const double value =
            i < kFirst || i >= kFirst + kBurst
                ? 0.01 * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i) / kRate)
                : 0.5 * std::sin(2.0 * M_PI * 0.49 * static_cast<double>(i - kFirst));
        samples[2 * i] = samples[2 * i + 1] = static_cast<short>(std::lround(value * 32767.0));
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(kFrames));
    sf_close(file);
    return path.string();
}

// The line after the table follows the Process row: where the output reads above the ceiling,
// it says by how much, though the track reached its loudness target.
TEST_F(HostTest, SaysWhenTheOutputReadsAboveTheCeiling)
{
    const std::string input = ProgrammeLoudAtTheLimitedEnd(Folder() / "in.wav");
    const Outcome outcome =
        Run({"normalise", input, (Folder() / "out.wav").string(), "--log-path", Logs().string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<std::string> process = TableLine(outcome.out, "Process", 1);
    ASSERT_EQ(process.size(), 13u) << outcome.out;
    EXPECT_EQ(process[4], "-23.0") << outcome.out;
    const double peak = std::stod(process[7]);
    ASSERT_GT(peak, -1.0) << outcome.out;

    char above[32];
    std::snprintf(above, sizeof above, "%.1f", peak + 1.0);
    EXPECT_NE(outcome.out.find("\nTrack 1 (channels 0-1) ends with true peaks at " + process[7] +
                               " dBTP, " + above +
                               " dB above its ceiling of -1.0 dBTP: the programme needed more "
                               "limiting than the true-peak limiter gives.\n"),
              std::string::npos)
        << outcome.out;
}

} // namespace
