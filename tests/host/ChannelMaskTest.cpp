// The input's channel mask counts: a layout taken from the channel count that puts an LFE where
// the mask names none (or the other way round) is refused, and an output carries the input's
// mask, a mask of 0 (channels not named) too.
#include "tests/host/HostProgram.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace
{

// libsndfile writes the fmt chunk first: its WAVE_FORMAT_EXTENSIBLE mask lies 20 bytes into it.
constexpr std::streamoff kMaskOffset = 12 + 8 + 20;

uint32_t MaskOf(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    char head[16] = {};
    file.read(head, 16);
    EXPECT_EQ(std::memcmp(head + 12, "fmt ", 4), 0) << path;
    uint8_t bytes[4] = {};
    file.seekg(kMaskOffset);
    file.read(reinterpret_cast<char*>(bytes), 4);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

class ChannelMaskTest : public HostTest
{
protected:
    // A WAVE_FORMAT_EXTENSIBLE tone whose mask is the one given.
    std::string Extensible(const std::string& name, int channels, uint32_t mask) const
    {
        const std::string path =
            Tone(name, 48000, channels, 0.1, 1.0, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
        MaskOf(path);
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        const uint8_t bytes[4] = {uint8_t(mask), uint8_t(mask >> 8), uint8_t(mask >> 16),
                                  uint8_t(mask >> 24)};
        file.seekp(kMaskOffset);
        file.write(reinterpret_cast<const char*>(bytes), 4);
        return path;
    }
};

TEST_F(ChannelMaskTest, ALayoutThatMistakesTheLfeIsRefused)
{
    const struct
    {
        int channels;
        uint32_t mask;
        std::vector<std::string> layout;
        int exitCode;
        const char* said; // on standard error
    } cases[] = {
        // 6.0: no LFE, but 6 channels are taken as 5.1 with channel 3 as its LFE.
        {6,
         0x707,
         {},
         1,
         "its channel mask 0x707 (FL FR FC BC SL SR) does not fit the layout its channel count "
         "implies, which takes channel 3 as the LFE where the mask names it BC; give its tracks "
         "with --layout"},
        {6, 0x707, {"--layout", "4"}, 0, ""},
        {6, 0x3F, {}, 0, ""},
        {6, 0x60F, {}, 0, ""}, // 5.1 with side channels
        {6, 0, {}, 0, ""},     // channels not named
        // An LFE where a stereo track would measure it as full-range.
        {2, 0xC, {}, 1, "takes channel 1 as a full-range channel where the mask names it LFE"},
        {2, 0x3, {}, 0, ""},
        {8, 0x63F, {}, 0, ""},
        {8, 0x6FF ^ 0x8, {}, 1, "takes channel 3 as the LFE where the mask names it BL"},
    };
    for (const auto& c : cases)
    {
        const std::string input = Extensible("in.wav", c.channels, c.mask);
        std::vector<std::string> arguments = {"normalise", input, (Folder() / "out.wav").string(),
                                              "--log-path", Logs().string()};
        arguments.insert(arguments.end(), c.layout.begin(), c.layout.end());
        const Outcome outcome = Run(arguments);
        const std::string what =
            std::to_string(c.channels) + " channels, mask " + std::to_string(c.mask);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << what << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << what << ": " << outcome.err;
        EXPECT_EQ(std::filesystem::exists(Folder() / "out.wav"), c.exitCode == 0) << what;
        std::filesystem::remove(Folder() / "out.wav");
    }
}

TEST_F(ChannelMaskTest, TheOutputCarriesTheInputsMask)
{
    for (const uint32_t mask : {0x707u, 0x3Fu, 0x0u})
    {
        const std::string input = Extensible("in.wav", 6, mask);
        const std::filesystem::path output = Folder() / "out.wav";
        const Outcome outcome = Run(
            {"normalise", input, output.string(), "--log-path", Logs().string(), "--layout", "4"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(MaskOf(output), mask);
        SF_INFO info{};
        SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        EXPECT_EQ(info.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
        EXPECT_EQ(info.frames, 48000);
    }
}

} // namespace
