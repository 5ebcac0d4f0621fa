// An output past the 4 GiB that 32-bit sizes count reads whole: a .wav output becomes RF64, and
// a container that cannot count it is refused before the job runs.
#include "tests/host/HostProgram.h"

#include <cstdint>
#include <fstream>

namespace
{

constexpr int kRate = 48000;
constexpr int kChannels = 64;
constexpr int64_t kFrames = int64_t(kRate) * 700; // 4.3 GB of 16-bit output

void PutUint32(std::string& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(value >> (8 * i));
}

// A WAV of 64 channels of 8-bit samples whose 2.15 GB of audio take no room on the disk: a hole
// the file system reads as zeros (8-bit samples at the bottom of the scale).
std::string SparseInput(const std::filesystem::path& path)
{
    const auto dataSize = static_cast<uint32_t>(kFrames * kChannels);
    std::string header = "RIFF";
    PutUint32(header, 36 + dataSize);
    header += "WAVEfmt ";
    PutUint32(header, 16);
    header += std::string("\x01\x00", 2) + static_cast<char>(kChannels) + '\0';
    PutUint32(header, kRate);
    PutUint32(header, kRate * kChannels);
    header += static_cast<char>(kChannels) + std::string("\x00\x08\x00", 3);
    header += "data";
    PutUint32(header, dataSize);
    std::ofstream(path, std::ios::binary) << header;
    std::filesystem::resize_file(path, header.size() + dataSize);
    return path.string();
}

std::vector<std::string> Job(const std::string& input, const std::string& output,
                             const std::filesystem::path& logs)
{
    return {"normalise", input, output, "--layout", "1", "--log-path", logs.string()};
}

TEST_F(HostTest, RefusesAContainerThatCannotCountTheOutputBeforeTheJob)
{
    const std::string input = SparseInput(Folder() / "long.wav");
    for (const char* name : {"out.aiff", "out.au"})
    {
        const std::string output = (Folder() / name).string();
        const Outcome outcome = Run(Job(input, output, Logs()));
        EXPECT_EQ(outcome.exitCode, 1) << name;
        EXPECT_NE(outcome.err.find(output + ": the output holds " +
                                   std::to_string(kFrames * kChannels * 2) +
                                   " bytes of audio, more than the 4 GiB"),
                  std::string::npos)
            << outcome.err;
        EXPECT_EQ(outcome.out.find("Analysis"), std::string::npos) << "no pass ran";
        EXPECT_FALSE(std::filesystem::exists(output)) << name;
        EXPECT_FALSE(std::filesystem::exists(Logs())) << name;
        EXPECT_TRUE(TemporaryOutputs().empty()) << name;
    }
}

// Both passes over 2.15 G samples and 4.3 GB written: run in the release build alone.
TEST_F(HostTest, AWavOutputPast4GiBIsRf64AndReadsWhole)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "writes 4.3 GB through both passes, too slow under a sanitizer";
#endif
    const std::string input = SparseInput(Folder() / "long.wav");
    const uint64_t needed = uint64_t(kFrames) * kChannels * 2 + (uint64_t(1) << 30);
    if (std::filesystem::space(Folder()).available < needed)
        GTEST_SKIP() << "the disk lacks the " << needed << " bytes the output needs";
    const std::string output = (Folder() / "out.wav").string();
    const Outcome outcome = Run(Job(input, output, Logs()));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find(output + " holds more than the 4 GiB a WAV file's sizes count, "
                                        "so it is RF64"),
              std::string::npos)
        << outcome.err;
    SF_INFO info{};
    SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_close(file);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, kFrames) << "the whole programme";
    EXPECT_EQ(info.channels, kChannels);
    std::filesystem::remove(output);
}

} // namespace
