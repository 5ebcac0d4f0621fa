/*
 * Drives a plug-in instance through one job. RunJob sets the parameter document, and
 * NegotiateFormats fills the plug-in's proposed PCM chunk with the input's rate and channel count
 * and checks that the offered output matches it. RunJob then runs each pass of the sequence
 * through RunPass. RunPass delivers the input in units of kUnitFrames, and whenever the plug-in
 * reports output ready, FetchOutput drains it through a UnitWriter that interleaves each unit's
 * channels into the AudioWriter. Only the second of two passes gets a writer with an output; every
 * other pass fetches its output and drops it.
 */
#include "host/Job.h"

#include "host/HostError.h"
#include "host/HostRecords.h"

#include <algorithm>
#include <vector>

namespace
{

constexpr uint32_t kPcmTag = 0x4C50434D; // 'LPCM'
constexpr size_t kSampleRateOffset = 4;  // in the 'LPCM' payload
constexpr size_t kChannelCountOffset = 8;

// Format chunks are little-endian whatever the machine.
uint32_t ReadUint32(const uint8_t* bytes)
{
    // Assembles the value from the lowest byte up, so the bytes 01 00 00 00 read as 1 whatever the
    // machine's byte order.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

void WriteUint32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Byte i takes bits 8*i to 8*i+7, the order ReadUint32 reads back; callers keep offset + 4
    // within bytes.
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The payload of the first chunk with the tag in a format buffer from the plug-in.
std::vector<uint8_t> ChunkPayload(const InfoBuffer& buffer, uint32_t tag, const char* exportName)
{
    size_t position = 0;
    // Each chunk is an 8-byte header (tag, then payload size) followed by the payload. position
    // never passes dataSize, so the subtraction cannot wrap. For example, with dataSize 20 and a
    // first chunk of size 4, the next header starts at 12, and 8 bytes remain for it.
    while (buffer.data != nullptr && buffer.dataSize - position >= 8)
    {
        const uint32_t size = ReadUint32(buffer.data + position + 4);
        const uint8_t* payload = buffer.data + position + 8;
        // A size reaching past the buffer ends the search, so a truncated buffer counts as one
        // without the tag.
        if (size > buffer.dataSize - position - 8)
            break;
        if (ReadUint32(buffer.data + position) == tag)
            return std::vector<uint8_t>(payload, payload + size);
        position += 8 + size;
    }
    // Reached on a null buffer, on a truncated chunk, or when no chunk carries the tag.
    throw HostError(std::string(exportName) + " returned no PCM format");
}

std::vector<uint8_t> Chunk(uint32_t tag, const std::vector<uint8_t>& payload)
{
    // The header and payload in the layout that ChunkPayload parses back.
    std::vector<uint8_t> chunk(8 + payload.size());
    WriteUint32(chunk, 0, tag);
    WriteUint32(chunk, 4, static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), chunk.begin() + 8);
    return chunk;
}

// Takes the plug-in's proposed PCM format with the input's rate and channel count, and
// confirms the output format it then offers. This host has no video, so only the PCM chunk
// goes back.
void NegotiateFormats(const PluginExports& x, DelayAudio* instance, int sampleRate, int channels)
{
    InfoBuffer* proposed = nullptr;
    CheckStatus(x.xEnumInputInfo(instance, &proposed), "xEnumInputInfo");
    std::vector<uint8_t> pcm =
        ChunkPayload(*OwnedRecord<InfoBuffer>(proposed), kPcmTag, "xEnumInputInfo");
    // The rate at offset 4 and the channel count at offset 8 need a payload of at least 12 bytes.
    if (pcm.size() < kChannelCountOffset + 4)
        throw HostError("xEnumInputInfo returned a PCM format too short to fill in");
    WriteUint32(pcm, kSampleRateOffset, static_cast<uint32_t>(sampleRate));
    WriteUint32(pcm, kChannelCountOffset, static_cast<uint32_t>(channels));
    // After release() the host keeps no handle on the new buffer, whatever the call returns.
    CheckStatus(x.xSetInputInfo(instance, NewHostInfoBuffer(Chunk(kPcmTag, pcm)).release()),
                "xSetInputInfo");

    InfoBuffer* offered = nullptr;
    CheckStatus(x.xEnumOutputInfo(instance, &offered), "xEnumOutputInfo");
    const OwnedRecord<InfoBuffer> output(offered);
    // The output must carry a PCM payload byte for byte equal to the filled-in input payload, rate
    // and channels included, since the host converts nothing.
    if (ChunkPayload(*output, kPcmTag, "xEnumOutputInfo") != pcm)
        throw HostError("xEnumOutputInfo offers a format other than the input's");
    // The whole offered buffer, every chunk in it, goes back unchanged as the confirmation.
    const std::vector<uint8_t> confirmed(output->data, output->data + output->dataSize);
    CheckStatus(x.xSetOutputInfo(instance, NewHostInfoBuffer(confirmed).release()),
                "xSetOutputInfo");
}

// Writes a fetched unit's frames to output, interleaved.
class UnitWriter
{
public:
    // A null output makes Write drop every unit.
    UnitWriter(int channels, AudioWriter* output) : channels(channels), output(output) {}

    void Write(const PcmUnit& unit)
    {
        if (output == nullptr || unit.frameCount == 0)
            return;
        // A negative count would wrap when converted to size_t below.
        if (unit.frameCount < 0)
            throw HostError("xFetchPcmUnit returned a negative frame count");
        const size_t frames = static_cast<size_t>(unit.frameCount);
        // The buffer is reused across units and only resized, so its capacity follows the largest
        // unit seen.
        interleaved.resize(frames * static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c)
        {
            const int16_t* samples = unit.channelData[c];
            if (samples == nullptr)
                throw HostError("xFetchPcmUnit returned a unit without channel " +
                                std::to_string(c));
            // The stride counts samples between a channel's consecutive frames. A stride of 2
            // reads every other sample.
            const size_t stride = static_cast<size_t>(unit.channelStride[c]);
            // Frame i of channel c lands at i * channels + c. In stereo, for example, the right
            // sample of frame 3 goes to index 7.
            for (size_t i = 0; i < frames; ++i)
                interleaved[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                    samples[i * stride];
        }
        output->Write(interleaved.data(), unit.frameCount);
    }

private:
    int channels;
    AudioWriter* output;
    std::vector<int16_t> interleaved;
};

// Fetches everything waiting: one unit, and more only while the plug-in says more waits.
void FetchOutput(const PluginExports& x, DelayAudio* instance, UnitWriter& writer)
{
    // Starting nonzero makes at least one fetch; each call then sets more.
    int32_t more = 1;
    while (more != 0)
    {
        PcmUnit* fetched = nullptr;
        CheckStatus(x.xFetchPcmUnit(instance, 0, &fetched, &more), "xFetchPcmUnit");
        if (fetched == nullptr)
            throw HostError("xFetchPcmUnit succeeded without a unit");
        const OwnedRecord<PcmUnit> unit(fetched);
        // An empty unit while more is claimed would loop without end; an empty last unit is
        // allowed.
        if (unit->frameCount == 0 && more != 0)
            throw HostError("xFetchPcmUnit reports more output but returns none");
        writer.Write(*unit);
    }
}

// The writer is taken by value, so each pass has its own interleaving buffer.
void RunPass(const PluginExports& x, DelayAudio* instance, int32_t pass, const char* name,
             AudioReader& input, UnitWriter writer, Progress& progress)
{
    CheckStatus(x.xStartPassEx(instance, &pass), "xStartPassEx");
    // The first pass reads the input as it comes, so that a pipe can be analysed.
    if (pass > 0)
        input.Rewind();
    int64_t done = 0;
    for (;;)
    {
        // Each delivered unit is released to the plug-in, so a new one is made for every read.
        OwnedRecord<PcmUnit> unit = NewHostPcmUnit(input.Channels(), kUnitFrames);
        const int64_t frames = input.Read(unit->channelData[0], kUnitFrames);
        // Zero frames marks the end of the input, so no empty unit is delivered.
        if (frames == 0)
            break;
        unit->frameCount = static_cast<int32_t>(frames);
        int32_t ready = 0;
        CheckStatus(x.xDeliverPcmUnit(instance, 0, unit.release(), &ready), "xDeliverPcmUnit");
        if (ready != 0)
            FetchOutput(x, instance, writer);
        // done counts frames over the pass, for example 4800 and then 9600 after two full units,
        // against the input's total.
        progress.Show(name, done += frames, input.Frames());
    }
    progress.Clear();
    // A later pass rereads the rewound input and must find it as the earlier pass read it.
    if (pass > 0)
        input.CheckReadAsBefore();
    CheckStatus(x.xEndPass(instance), "xEndPass");
}

} // namespace

void RunJob(const PluginExports& exports, DelayAudio* instance, const std::string& parameterXml,
            int passes, AudioReader& input, AudioWriter* output, Progress& progress)
{
    // The order is fixed: parameters, then formats, then the sequence, with every pass between
    // xStartSequenceEx and xEndSequence.
    CheckStatus(exports.xSetParameter(instance, parameterXml.c_str()), "xSetParameter");
    NegotiateFormats(exports, instance, input.SampleRate(), input.Channels());
    CheckStatus(exports.xStartSequenceEx(instance, 0), "xStartSequenceEx");
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        // Only when passes is 2 does pass 1 process and write. With any other count, every pass is
        // an Analysis whose output is dropped.
        const bool processing = passes == 2 && pass == 1;
        RunPass(exports, instance, pass, processing ? "Process" : "Analysis", input,
                UnitWriter(input.Channels(), processing ? output : nullptr), progress);
    }
    CheckStatus(exports.xEndSequence(instance), "xEndSequence");
}
