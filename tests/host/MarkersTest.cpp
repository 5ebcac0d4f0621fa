// An output keeps the input's cue points with their labels and its other chunks, where its
// container holds them, and names after the table what it does not carry.
#include "tests/host/HostProgram.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace
{

std::string Little16(uint16_t value)
{
    return {char(value), char(value >> 8)};
}

std::string Little32(uint32_t value)
{
    return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

std::string ChunkOf(const std::string& id, const std::string& data)
{
    return id + Little32(static_cast<uint32_t>(data.size())) + data +
           (data.size() % 2 != 0 ? std::string(1, '\0') : "");
}

// A LIST adtl chunk labelling cue point 1. Its size, 22, is two bytes short of a multiple of four.
const std::string kLabels = "adtl"
                            "labl" +
                            Little32(10) + Little32(1) + std::string("Intro\0", 6);
const std::string kIxml = "<BWFXML><PROJECT>Feature</PROJECT></BWFXML>";
constexpr uint32_t kFrames = 96000;

// Two seconds of stereo tone at 48 kHz, with two cue points, their labels and an iXML chunk
// when marked, written as other tools write them (libsndfile would pad the LIST chunk).
std::string WriteInput(const std::filesystem::path& path, bool marked,
                       const std::string& ixml = kIxml)
{
    const std::string format = Little16(1) + Little16(2) + Little32(48000) + Little32(48000 * 4) +
                               Little16(4) + Little16(16);
    std::string cues = Little32(2);
    for (uint32_t i = 1; i <= 2; ++i)
        cues += Little32(i) + Little32(24000 * i) + "data" + Little32(0) + Little32(0) +
                Little32(24000 * i);
    std::string audio;
    for (uint32_t i = 0; i < kFrames; ++i)
    {
        const auto sample = static_cast<uint16_t>(
            static_cast<int16_t>(std::lround(3000.0 * std::sin(2.0 * M_PI * 997.0 * i / 48000))));
        audio += Little16(sample) + Little16(sample);
    }
    const std::string markers =
        marked ? ChunkOf("cue ", cues) + ChunkOf("LIST", kLabels) + ChunkOf("iXML", ixml) : "";
    const std::string body = "WAVE" + ChunkOf("fmt ", format) + markers + ChunkOf("data", audio);
    std::ofstream(path, std::ios::binary)
        << "RIFF" << Little32(static_cast<uint32_t>(body.size())) << body;
    return path.string();
}

// The chunks of a file with the id, as libsndfile reads them.
std::vector<std::string> ChunksOf(SNDFILE* file, const char* id)
{
    SF_CHUNK_INFO wanted{};
    std::memcpy(wanted.id, id, 4);
    wanted.id_size = 4;
    std::vector<std::string> found;
    for (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &wanted); it != nullptr;
         it = sf_next_chunk_iterator(it))
    {
        SF_CHUNK_INFO info{};
        sf_get_chunk_size(it, &info);
        std::string data(info.datalen, '\0');
        info.data = data.data();
        sf_get_chunk_data(it, &info);
        found.push_back(data);
    }
    return found;
}

TEST_F(HostTest, CuePointsLabelsAndChunksAreKept)
{
    const std::string input = WriteInput(Folder() / "marked.wav", true);
    const std::filesystem::path output = Folder() / "out.wav";
    const Outcome outcome =
        Run({"normalise", input, output.string(), "--log-path", Logs().string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out.find("Not carried"), std::string::npos) << outcome.out;

    SF_INFO info{};
    SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, kFrames);
    SF_CUES_VAR(2) cues{};
    EXPECT_EQ(sf_command(file, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 2u);
    EXPECT_EQ(cues.cue_points[0].indx, 1);
    EXPECT_EQ(cues.cue_points[0].sample_offset, 24000u);
    EXPECT_EQ(cues.cue_points[1].sample_offset, 48000u);

    const std::vector<std::string> lists = ChunksOf(file, "LIST");
    bool labelled = false;
    for (const std::string& list : lists)
        labelled = labelled || (list.rfind("adtl", 0) == 0 &&
                                list.find(Little32(1) + "Intro") != std::string::npos);
    EXPECT_TRUE(labelled) << lists.size() << " LIST chunks";
    const std::vector<std::string> ixml = ChunksOf(file, "iXML");
    ASSERT_EQ(ixml.size(), 1u);
    EXPECT_EQ(ixml[0].substr(0, kIxml.size()), kIxml);
    EXPECT_EQ(ixml[0].find_first_not_of('\0', kIxml.size()), std::string::npos)
        << "at most padding follows";
    sf_close(file);
}

TEST_F(HostTest, WhatTheOutputDoesNotCarryIsNamedAfterTheTable)
{
    const std::string input = WriteInput(Folder() / "marked.wav", true);
    const std::string output = (Folder() / "out.flac").string();
    const Outcome outcome = Run({"normalise", input, output, "--log-path", Logs().string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string::size_type table = outcome.out.find("Process");
    const std::string::size_type named = outcome.out.find(
        "Not carried: " + output +
        " cannot hold the cue points, the LIST adtl chunk (the cue points' labels), the iXML "
        "chunk of " +
        input + ".");
    ASSERT_NE(named, std::string::npos) << outcome.out;
    EXPECT_LT(table, named);
}

// libsndfile writes no metadata at all, and says nothing, when its header would grow past what
// it allows: a chunk too large for it is named, and the cue points and labels stay.
TEST_F(HostTest, AChunkTooLargeForTheHeaderIsNamedAndTheMarkersKept)
{
    const std::string input = WriteInput(Folder() / "marked.wav", true, std::string(80000, 'x'));
    const std::filesystem::path output = Folder() / "out.wav";
    const Outcome outcome =
        Run({"normalise", input, output.string(), "--log-path", Logs().string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Not carried: " + output.string() +
                               " cannot hold the iXML chunk, too large to copy of " + input),
              std::string::npos)
        << outcome.out;

    SF_INFO info{};
    SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, kFrames);
    uint32_t cues = 0;
    sf_command(file, SFC_GET_CUE_COUNT, &cues, sizeof cues);
    EXPECT_EQ(cues, 2u);
    EXPECT_EQ(ChunksOf(file, "LIST").size(), 1u) << "the labels";
    sf_close(file);
}

TEST_F(HostTest, AnOutputThatCarriesEverythingNamesNothing)
{
    const std::string input = WriteInput(Folder() / "plain.wav", false);
    for (const char* name : {"out.wav", "out.flac"})
    {
        const Outcome outcome =
            Run({"normalise", input, (Folder() / name).string(), "--log-path", Logs().string()});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.out.find("Not carried"), std::string::npos) << name << outcome.out;
    }
}

} // namespace
