// Samples wider than 16 bits reach the plug-in rounded to the nearest 16-bit value, so that the
// conversion adds no offset to the programme, and the same input always gives the same output.
#include "tests/host/HostProgram.h"

#include <cstdint>
#include <vector>

namespace
{

// A 24-bit sample, in steps of the 16-bit one (256 of its own), and its 16-bit value.
struct Step
{
    int32_t wide;
    int16_t rounded;
};

// Around zero, where cutting lowers every sample by half a step on average; ties go to the even
// neighbour.
constexpr Step kNearZero[] = {
    {0x0000C0, 1}, {-0x000040, 0},  {0x000080, 0}, {0x000180, 2},
    {0x00017F, 1}, {-0x0000C0, -1}, {0, 0},        {-0x000080, 0},
};

// At full scale, where rounding up must saturate instead of wrapping.
constexpr Step kFullScale[] = {
    {0x7FFFFF, 32767},   {0x7FFF80, 32767},   {0x7FFF7F, 32767},
    {-0x800000, -32768}, {-0x7FFF81, -32768}, {-0x7FFF7F, -32767},
};

constexpr size_t kFrames = 48000; // 1 s: the near-zero channel repeats its steps

// Channel 0 of the steps near zero, far under the gate: a silent track that the output carries
// as the input holds it; channel 1 of the full-scale steps, outside the track (layout 1 covers
// channel 0 alone), which the output carries unchanged.
std::string WriteSteps(const std::filesystem::path& path)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<int32_t> samples(kFrames * 2);
    for (size_t i = 0; i < kFrames; ++i)
    {
        samples[2 * i] = kNearZero[i % std::size(kNearZero)].wide * 256;
        samples[2 * i + 1] = kFullScale[i % std::size(kFullScale)].wide * 256;
    }
    sf_writef_int(file, samples.data(), static_cast<sf_count_t>(kFrames));
    sf_close(file);
    return path.string();
}

std::vector<int16_t> ReadShorts(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

TEST_F(HostTest, RoundsWiderSamplesToTheNearest16BitValue)
{
    const std::string input = WriteSteps(Folder() / "steps.wav");
    const std::string output = (Folder() / "out.wav").string();
    const std::vector<std::string> job = {"normalise", input,        output,         "--layout",
                                          "1",         "--log-path", Logs().string()};
    const Outcome outcome = Run(job);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("nothing was measured"), std::string::npos) << outcome.out;

    const std::vector<int16_t> samples = ReadShorts(output);
    ASSERT_EQ(samples.size(), kFrames * 2);
    for (size_t i = 0; i < kFrames; ++i)
    {
        const Step& nearZero = kNearZero[i % std::size(kNearZero)];
        const Step& fullScale = kFullScale[i % std::size(kFullScale)];
        ASSERT_EQ(samples[2 * i], nearZero.rounded) << "24-bit " << nearZero.wide;
        ASSERT_EQ(samples[2 * i + 1], fullScale.rounded) << "24-bit " << fullScale.wide;
    }

    const std::string first = ReadFile(output);
    ASSERT_EQ(Run(job).exitCode, 0);
    EXPECT_TRUE(ReadFile(output) == first) << "the same input gives the same bytes";
}

} // namespace
