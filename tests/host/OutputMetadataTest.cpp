// The output's broadcast-WAV description says what it is (version 1: no loudness figures that
// are not the output's), and only the containers that can really be written are offered.
#include "tests/host/HostProgram.h"

#include "host/AudioFiles.h"
#include "host/HostError.h"

#include <cstring>
#include <regex>

namespace
{

// A WAV with a version 2 bext whose loudness fields describe the input.
std::string WriteTaggedInput(const std::filesystem::path& path)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "Programme B");
    bext.version = 2;
    bext.loudness_value = -1600;
    bext.max_true_peak_level = -100;
    sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext);
    std::vector<short> frames(2 * 24000, 1000);
    sf_writef_short(file, frames.data(), 24000);
    sf_close(file);
    return path.string();
}

TEST_F(HostTest, TheOutputsBroadcastDescriptionIsVersionOne)
{
    const std::string input = WriteTaggedInput(Folder() / "tagged.wav");
    for (const char* name : {"out.wav", "out.rf64"})
    {
        const std::string output = (Folder() / name).string();
        const Outcome outcome = Run({"normalise", input, output, "--log-path", Logs().string()});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        SF_INFO info{};
        SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << name;
        SF_BROADCAST_INFO bext{};
        ASSERT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE) << name;
        sf_close(file);
        EXPECT_STREQ(bext.description, "Programme B") << name;
        EXPECT_EQ(bext.version, 1) << name << ": its loudness fields hold no figures";
        EXPECT_EQ(bext.loudness_value, 0) << name;
        EXPECT_EQ(bext.max_true_peak_level, 0) << name;
    }
}

// The extensions the refusal lists are exactly those the host can write: SD2, which libsndfile
// writes only by file name, is not among them.
TEST_F(HostTest, EveryListedContainerCanBeWritten)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.2);
    const Outcome refused =
        Run({"normalise", input, (Folder() / "out.sd2").string(), "--log-path", Logs().string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "out.sd2"));
    EXPECT_TRUE(TemporaryOutputs().empty());
    const std::string::size_type at = refused.err.find("its container, one of ");
    ASSERT_NE(at, std::string::npos) << refused.err;
    const std::string list = refused.err.substr(at);
    EXPECT_EQ(list.find(".sd2"), std::string::npos) << list;

    const std::regex extension(R"(\.([a-z0-9]+))");
    int listed = 0;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), extension);
         it != std::sregex_iterator(); ++it, ++listed)
    {
        const std::string name = "out." + (*it)[1].str();
        const Outcome outcome =
            Run({"normalise", input, (Folder() / name).string(), "--log-path", Logs().string()});
        EXPECT_EQ(outcome.exitCode, 0) << name << ": " << outcome.err;
        // Headerless raw audio is read back only when told its format.
        SF_INFO info{};
        if (name == "out.raw")
        {
            info.samplerate = 48000;
            info.channels = 2;
            info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16;
        }
        SNDFILE* file = sf_open((Folder() / name).c_str(), SFM_READ, &info);
        EXPECT_NE(file, nullptr) << name;
        sf_close(file);
        EXPECT_EQ(info.frames, 9600) << name;
    }
    EXPECT_GT(listed, 10) << list;
}

size_t OpenDescriptors()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// A container libsndfile cannot open on the temporary file's descriptor: the writer refuses,
// removes the temporary file and leaves no descriptor open.
TEST_F(HostTest, AnOutputThatCannotBeOpenedLeavesNothingOpen)
{
    const AudioReader input(Tone("tone.wav", 48000, 2, 0.1, 0.2));
    const std::filesystem::path output = Folder() / "out.sd2";
    const size_t before = OpenDescriptors();
    EXPECT_THROW(AudioWriter(OutputTarget{output.string(), std::nullopt}, SF_FORMAT_SD2, input),
                 HostError);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(TemporaryOutputs().empty());
    EXPECT_FALSE(std::filesystem::exists(output));
}

} // namespace
