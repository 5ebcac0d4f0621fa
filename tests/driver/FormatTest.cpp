/*
 * Tests the format negotiation of DelayAudio. Each test builds byte buffers of chunks, each an
 * 8-byte header holding a tag and a payload size written least significant byte first, followed by
 * the payload. The buffers go in through host-style InfoBuffer records whose release only counts
 * its calls. The tests check the status RunGuarded returns (0 when accepted, 3 when refused), that
 * a record is released once, and what the instance then holds for its formats, sample rate, block
 * size and time-code rate. Other tests check the buffers the instance proposes and the trace lines
 * it writes to standard error.
 */
#include "interface/Records.h"
#include "interface/Status.h"
#include "tests/driver/DelayAudioTestAccess.h"
#include "tests/platform/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Chunk tags, written into each header as a 32-bit value.
constexpr uint32_t kVide = 0x56494445;
constexpr uint32_t kLpcm = 0x4C50434D;

// Writes the least significant byte first. offset + 4 must lie within bytes.
void PutU32(Bytes& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The size field is written apart from the payload's real length, so a header can claim more bytes
// than follow, as Chunk(kVide, 8, Bytes(8)) does.
Bytes Chunk(uint32_t tag, uint32_t payloadSize, const Bytes& payload)
{
    Bytes chunk(8 + payload.size());
    PutU32(chunk, 0, tag);
    PutU32(chunk, 4, payloadSize);
    std::copy(payload.begin(), payload.end(), chunk.begin() + 8);
    return chunk;
}

// A 64-byte payload with the numerator and denominator of the video rate at offsets 20 and 24 and
// zeros everywhere else.
Bytes Video(uint32_t numerator, uint32_t denominator)
{
    Bytes payload(64);
    PutU32(payload, 20, numerator);
    PutU32(payload, 24, denominator);
    return Chunk(kVide, 64, payload);
}

// A 40-byte payload with the rate at offset 4, the channel count at 8 and 16 at 12. A negative
// count is stored as its two's-complement bits, so -1 gives all ones.
Bytes PcmPayload(int32_t rate, int32_t channels)
{
    Bytes payload(40);
    PutU32(payload, 4, static_cast<uint32_t>(rate));
    PutU32(payload, 8, static_cast<uint32_t>(channels));
    PutU32(payload, 12, 16);
    return payload;
}

Bytes Pcm(int32_t rate, int32_t channels)
{
    return Chunk(kLpcm, 40, PcmPayload(rate, channels));
}

Bytes operator+(const Bytes& a, const Bytes& b)
{
    Bytes joined(a.size() + b.size());
    // The inner copy returns the end of a's bytes, and b is written from there.
    std::copy(b.begin(), b.end(), std::copy(a.begin(), a.end(), joined.begin()));
    return joined;
}

// Each test resets the counter to zero before the calls it counts.
int releases = 0;
int32_t PLENIO_CALL CountRelease(InfoBuffer*)
{
    ++releases;
    return 0;
}

// A buffer as a host hands it in. Its bytes sit in an allocation of exactly their size, so the
// sanitizer build reports any read beyond them; its release only counts.
class HostBuffer
{
public:
    // The copy gets an allocation of exactly the buffer's size, so reading past the last byte goes
    // outside it.
    explicit HostBuffer(const Bytes& bytes) : storage(std::make_unique<uint8_t[]>(bytes.size()))
    {
        std::copy(bytes.begin(), bytes.end(), storage.get());
        record.release = CountRelease;
        record.data = storage.get();
        record.dataSize = static_cast<uint32_t>(bytes.size());
    }

    // Value-initialised, so kind and every field not set below start at zero.
    InfoBuffer record{};

private:
    std::unique_ptr<uint8_t[]> storage;
};

// Standard error is captured only where a test reads the trace line: a capture would also
// swallow a sanitizer's report.
int32_t SetInput(DelayAudio& audio, InfoBuffer* format)
{
    return RunGuarded([&] { audio.SetInputInfo(format); });
}

int32_t SetInput(DelayAudio& audio, const Bytes& bytes)
{
    // The buffer is destroyed when this returns, so the instance must be done with its bytes by
    // the end of SetInputInfo.
    HostBuffer buffer(bytes);
    return SetInput(audio, &buffer.record);
}

int32_t SetOutput(DelayAudio& audio, const Bytes& bytes)
{
    HostBuffer buffer(bytes);
    return RunGuarded([&] { audio.SetOutputInfo(&buffer.record); });
}

// Hands out the bytes of a plug-in buffer and releases it.
Bytes Take(InfoBuffer* buffer)
{
    // The bytes are copied before release is called, so they stay readable after the plug-in's
    // buffer has been released.
    Bytes bytes(buffer->data, buffer->data + buffer->dataSize);
    EXPECT_EQ(buffer->kind, 0);
    EXPECT_EQ(buffer->release, ReleaseInfoBuffer);
    buffer->release(buffer);
    return bytes;
}

struct FormatState
{
    Bytes pcm, video;
    int32_t sampleRate, blockSize, timeCodeRate;

    bool operator==(const FormatState& o) const
    {
        return pcm == o.pcm && video == o.video && sampleRate == o.sampleRate &&
               blockSize == o.blockSize && timeCodeRate == o.timeCodeRate;
    }
};

FormatState Snapshot(const DelayAudioTestAccess& access)
{
    // Copies 40 and 64 raw bytes, the sizes of the pcm and video payloads, so the comparison
    // catches a change to any field in them.
    const auto* pcm = reinterpret_cast<const uint8_t*>(&access.InputFormat());
    const auto* video = reinterpret_cast<const uint8_t*>(&access.Video());
    return {Bytes(pcm, pcm + 40), Bytes(video, video + 64), access.SampleRate(), access.BlockSize(),
            access.TimeCodeRate()};
}

TEST(FormatNegotiation, ProposesTheSameInputFormatEveryTime)
{
    // Tracing is switched on so that the instance writes the size line this test compares.
    const ScopedEnvironment trace("PLENIO_TRACE", "1"); // the size lines are checked
    // 120 bytes: a video chunk of 8 + 64 bytes, then the pcm chunk's header at offset 72 and its
    // payload at offset 80.
    Bytes expected(120);
    PutU32(expected, 0, kVide);
    PutU32(expected, 4, 64);
    PutU32(expected, 8 + 28, 3);
    PutU32(expected, 8 + 32, 0xFFFFFFFF);
    PutU32(expected, 72, kLpcm);
    PutU32(expected, 76, 40);
    PutU32(expected, 80 + 4, 48000);
    PutU32(expected, 80 + 12, 16);
    PutU32(expected, 80 + 16, 2);
    // Because PutU32 writes least significant byte first, each tag's bytes appear in the reverse
    // of the order in which its hex constant reads.
    const Bytes littleEndianTags = {'E', 'D', 'I', 'V', 'M', 'C', 'P', 'L'};
    EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 4) +
                  Bytes(expected.begin() + 72, expected.begin() + 76),
              littleEndianTags);

    // Two fresh instances must propose identical bytes, so the proposal does not depend on any
    // earlier call.
    for (int instance = 0; instance < 2; ++instance)
    {
        DelayAudio audio;
        InfoBuffer* proposal = nullptr;
        // Standard error is captured only around the call, so that a sanitizer report raised
        // elsewhere stays visible.
        testing::internal::CaptureStderr();
        ASSERT_EQ(RunGuarded([&] { audio.EnumInputInfo(&proposal); }), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sent InfoBuffer size: 120\n");
        ASSERT_NE(proposal, nullptr);
        EXPECT_EQ(Take(proposal), expected);
    }
}

TEST(FormatNegotiation, TakesTheInputFormat)
{
    const ScopedEnvironment trace("PLENIO_TRACE", "1"); // the size lines are checked
    struct Case
    {
        const char* name;
        float frameRate;
        Bytes earlier; // a buffer handed in before, when not empty
        Bytes bytes;
        int32_t sampleRate, channels, timeCodeRate;
    };
    const Bytes foreign = Chunk(0x41424344, 12, Bytes(12, 0xEE));
    const Bytes none;
    // The cases show how the time-code rate is chosen. A frame rate other than 0 or 1 is rounded
    // and the video chunk is ignored, so 25 gives 25 and 29.97 gives 30. A frame rate of 0 gives
    // 0. A frame rate of 1 takes numerator / denominator from this buffer's own video chunk,
    // truncated, so 30000 / 1001 gives 29. A zero denominator, or no video chunk in this buffer,
    // gives 0.
    const Case cases[] = {
        {"a foreign chunk is skipped", 25.0f, none, Video(24, 1) + foreign + Pcm(48000, 2), 48000,
         2, 25},
        {"the second pcm chunk replaces the first", 0.0f, none, Pcm(44100, 2) + Pcm(96000, 6),
         96000, 6, 0},
        {"29.97 rounds to 30", 29.97f, none, Pcm(48000, 2), 48000, 2, 30},
        {"0 gives milliseconds", 0.0f, none, Video(25, 1) + Pcm(48000, 2), 48000, 2, 0},
        {"1 takes the video rate, truncated", 1.0f, none, Video(30000, 1001) + Pcm(48000, 2), 48000,
         2, 29},
        {"1 ignores a video chunk of an earlier buffer", 1.0f, Video(25, 1) + Pcm(48000, 2),
         Pcm(48000, 2), 48000, 2, 0},
        {"1 with a zero denominator gives milliseconds", 1.0f, none, Video(25, 0) + Pcm(48000, 2),
         48000, 2, 0},
        {"a buffer without pcm keeps the earlier pcm", 0.0f, Pcm(88200, 8), Video(25, 1), 88200, 8,
         0},
        {"64 channels", 0.0f, none, Pcm(192000, 64), 192000, 64, 0},
    };
    for (const Case& c : cases)
    {
        DelayAudio audio;
        DelayAudioTestAccess access{audio};
        access.SetFrameRate(c.frameRate);
        // The earlier buffer is handed in first, so a case can check what survives from one call
        // to the next.
        if (!c.earlier.empty())
        {
            ASSERT_EQ(SetInput(audio, c.earlier), 0) << c.name;
        }
        // The counter is reset after the earlier buffer's release, so only the release of the
        // buffer under test is counted.
        releases = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(SetInput(audio, c.bytes), 0) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Received InfoBuffer size: " + std::to_string(c.bytes.size()) + "\n");
        EXPECT_EQ(releases, 1) << c.name;
        EXPECT_EQ(access.SampleRate(), c.sampleRate) << c.name;
        EXPECT_EQ(access.InputFormat().sampleRate, c.sampleRate) << c.name;
        EXPECT_EQ(access.InputFormat().channelCount, c.channels) << c.name;
        EXPECT_EQ(access.TimeCodeRate(), c.timeCodeRate) << c.name;
    }
}

TEST(FormatNegotiation, BlockIsFiveMillisecondsInSinglePrecision)
{
    // Each size is the rate times 0.005f, truncated. A rate that divides evenly by 200 lands one
    // sample short: 48000 gives 239 and 192000 gives 959.
    const std::pair<int32_t, int32_t> cases[] = {{44100, 220}, {48000, 239},  {88200, 440},
                                                 {96000, 479}, {176400, 881}, {192000, 959}};
    for (const auto& [rate, block] : cases)
    {
        DelayAudio audio;
        DelayAudioTestAccess access{audio};
        ASSERT_EQ(SetInput(audio, Pcm(rate, 2)), 0) << rate;
        EXPECT_EQ(access.BlockSize(), block) << rate;
    }
}

TEST(FormatNegotiation, RefusesInputOutsideTheLimitsAndKeepsTheFormat)
{
    struct Case
    {
        const char* name;
        float frameRate;
        Bytes bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every case must return 3, release its record once and leave the snapshot unchanged. One size
    // field, 0xFFFFFFF8, overflows a 32-bit position when added to it. A frame rate of 48000 or a
    // video rate near four billion exceeds the sample rate. Infinite, NaN and very large frame
    // rates fit no integer.
    const Case cases[] = {
        {"a header cut short", 25.0f, Pcm(48000, 2) + Bytes{1, 2, 3, 4}},
        {"a video copy past the end", 25.0f, Pcm(48000, 2) + Chunk(kVide, 8, Bytes(8))},
        {"a pcm copy past the end", 25.0f, Chunk(kLpcm, 20, Bytes(20))},
        {"a payload past the end", 25.0f, Pcm(48000, 2) + Chunk(0x41424344, 100, Bytes(4))},
        {"a payload size that wraps the position", 25.0f,
         Pcm(48000, 2) + Chunk(0x41424344, 0xFFFFFFF8, Bytes(8))},
        {"an unsupported sample rate", 25.0f, Pcm(32000, 2)},
        {"a sample rate of 0", 25.0f, Pcm(0, 2)},
        {"no channels", 25.0f, Pcm(48000, 0)},
        {"65 channels", 25.0f, Pcm(48000, 65)},
        {"a negative channel count", 25.0f, Pcm(48000, -1)},
        {"a time-code rate below 0", -2.0f, Pcm(48000, 2)},
        {"a time-code rate above the sample rate", 48000.0f, Pcm(44100, 2)},
        {"a video rate above the sample rate", 1.0f, Video(4000000000u, 1) + Pcm(48000, 2)},
        {"a frame rate beyond every integer", 1e30f, Pcm(48000, 2)},
        {"an infinite frame rate", std::numeric_limits<float>::infinity(), Pcm(48000, 2)},
        {"a frame rate that is not a number", nan, Pcm(48000, 2)},
    };
    for (const Case& c : cases)
    {
        DelayAudio audio;
        DelayAudioTestAccess access{audio};
        access.SetFrameRate(25.0f);
        // Each case starts from an accepted format: frame rate 25, 96000 Hz and 4 channels, so the
        // snapshot taken next holds a time-code rate of 25.
        ASSERT_EQ(SetInput(audio, Video(30, 1) + Pcm(96000, 4)), 0);
        const FormatState before = Snapshot(access);

        access.SetFrameRate(c.frameRate);
        releases = 0;
        EXPECT_EQ(SetInput(audio, c.bytes), 3) << c.name;
        EXPECT_EQ(releases, 1) << c.name;
        EXPECT_TRUE(Snapshot(access) == before) << c.name;
    }
}

TEST(FormatNegotiation, RefusesInputThatNeverAgreesAFormat)
{
    DelayAudio audio;
    DelayAudioTestAccess access{audio};
    const FormatState before = Snapshot(access);
    releases = 0;

    // A buffer with only a video chunk leaves the sample rate at 0, so it is refused.
    EXPECT_EQ(SetInput(audio, Video(25, 1)), 3); // no pcm chunk ever: sample rate 0
    EXPECT_EQ(SetInput(audio, Bytes()), 3);
    HostBuffer noData(Pcm(48000, 2));
    // The size still says 48 bytes while the data pointer is null.
    noData.record.data = nullptr;
    EXPECT_EQ(SetInput(audio, &noData.record), 3);
    EXPECT_EQ(SetInput(audio, nullptr), 3);

    // Three and not four: the null record has nothing to release, but each of the other refused
    // records is still released.
    EXPECT_EQ(releases, 3);
    EXPECT_TRUE(Snapshot(access) == before);
}

TEST(FormatNegotiation, HostRecordWithoutReleaseIsLeftToTheHost)
{
    DelayAudio audio;
    DelayAudioTestAccess access{audio};
    HostBuffer buffer(Pcm(48000, 2));
    // With no release callback the record is left with the host and the format is still accepted.
    buffer.record.release = nullptr;
    releases = 0;
    EXPECT_EQ(SetInput(audio, &buffer.record), 0);
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(access.SampleRate(), 48000);
}

TEST(FormatNegotiation, OutputFormatIsTheInputPcmChunk)
{
    DelayAudio audio;
    InfoBuffer* output = nullptr;
    ASSERT_EQ(RunGuarded([&] { audio.EnumOutputInfo(&output); }), 0);
    // Before any input is taken, the output proposal is a pcm chunk whose payload is all zeros.
    EXPECT_EQ(Take(output), Chunk(kLpcm, 40, Bytes(40))); // before any input format

    ASSERT_EQ(SetInput(audio, Video(25, 1) + Pcm(96000, 6)), 0);
    ASSERT_EQ(RunGuarded([&] { audio.EnumOutputInfo(&output); }), 0);
    EXPECT_EQ(Take(output), Pcm(96000, 6));
}

TEST(FormatNegotiation, AcceptsOnlyAnOutputFormatWithTheInputPayload)
{
    DelayAudio audio;
    ASSERT_EQ(SetInput(audio, Pcm(48000, 2)), 0);
    const Bytes same = Pcm(48000, 2);

    struct Case
    {
        std::string name;
        Bytes bytes;
        int32_t status;
    };
    // Only the payload is compared: the tag, the size field and any trailing bytes are ignored,
    // while fewer than 48 bytes is refused.
    std::vector<Case> cases = {
        {"the same chunk", same, 0},
        {"another tag", Chunk(kVide, 40, PcmPayload(48000, 2)), 0},
        {"another payload size", Chunk(kLpcm, 7, PcmPayload(48000, 2)), 0},
        {"bytes after the chunk", same + Bytes{1, 2, 3}, 0},
        {"47 bytes", Bytes(same.begin(), same.end() - 1), 3},
        {"no bytes", Bytes(), 3},
    };
    // Flips the lowest bit of each payload byte, offsets 8 to 47 in turn, and expects each of
    // these 40 variants to be refused.
    for (size_t i = 8; i < same.size(); ++i)
    {
        Bytes changed = same;
        changed[i] ^= 0x01;
        cases.push_back({"byte " + std::to_string(i) + " changed", changed, 3});
    }
    for (const Case& c : cases)
    {
        releases = 0;
        EXPECT_EQ(SetOutput(audio, c.bytes), c.status) << c.name;
        EXPECT_EQ(releases, 1) << c.name;
    }

    HostBuffer noData(same);
    noData.record.data = nullptr;
    releases = 0;
    EXPECT_EQ(RunGuarded([&] { audio.SetOutputInfo(&noData.record); }), 3);
    EXPECT_EQ(releases, 1);
    // A null record is refused and, with nothing to release, the counter stays at 1.
    EXPECT_EQ(RunGuarded([&] { audio.SetOutputInfo(nullptr); }), 3);
}

TEST(FormatNegotiation, RefusesANullPlaceForTheBuffer)
{
    DelayAudio audio;
    // Each call refuses a null destination with status 3 instead of writing through it.
    EXPECT_EQ(RunGuarded([&] { audio.EnumInputInfo(nullptr); }), 3);
    EXPECT_EQ(RunGuarded([&] { audio.EnumOutputInfo(nullptr); }), 3);
    EXPECT_EQ(RunGuarded([&] { audio.GetParameterScheme(nullptr); }), 3);
}

} // namespace
