/*
 * Drives one plug-in job through its exports as a host would, and returns only the thread's
 * processor time spent inside them. Run opens an instance, sends the parameter XML, negotiates
 * formats, starts the sequence, runs each pass and closes the instance. RunPass rewinds the
 * programme and delivers it unit by unit from one reused interleaved buffer; FetchOutput drains
 * output whenever a delivery reports it ready. Every export call goes through Timed, which adds to
 * the shared seconds total that Run resets at its start.
 */
#include "bench/TimedJob.h"

#include "bench/ThreadClock.h"
#include "host/CommandLine.h"
#include "host/HostError.h"
#include "host/HostRecords.h"

#include <sstream>

namespace
{

constexpr uint32_t kPcmTag = 0x4C50434D;    // 'LPCM'
constexpr size_t kSampleRateOffset = 8 + 4; // in an 'LPCM' chunk: tag, size, then the payload
// The channel count sits 4 bytes after the sample rate, so a usable chunk needs a payload of at
// least 12 bytes.
constexpr size_t kChannelCountOffset = 8 + 8;

// The benchmark's units point into its own buffer, which outlives them: releasing one frees
// nothing.
extern "C" int32_t PLENIO_CALL KeepHostUnit(PcmUnit*)
{
    return 0;
}

// Little-endian; the caller keeps offset + 4 within bytes.
void PutUint32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetUint32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(bytes[offset + i]) << (8 * i);
    return value;
}

// The 'LPCM' chunk, header and payload, among the chunks of a format buffer.
std::vector<uint8_t> PcmChunk(const std::vector<uint8_t>& chunks)
{
    // Each chunk is an 8-byte header (tag, then payload size) followed by its payload; for
    // example, with 30 bytes and a first size of 10, the walk moves to offset 18 and stops once
    // fewer than 8 bytes remain.
    for (size_t at = 0; chunks.size() - at >= 8;)
    {
        const uint32_t size = GetUint32(chunks, at + 4);
        // A size running past the buffer ends the walk, which then throws.
        if (size > chunks.size() - at - 8)
            break;
        // Returned only when it is long enough to hold both the sample rate and the channel count.
        if (GetUint32(chunks, at) == kPcmTag && size >= kChannelCountOffset - 8 + 4)
            return std::vector<uint8_t>(chunks.begin() + static_cast<std::ptrdiff_t>(at),
                                        chunks.begin() +
                                            static_cast<std::ptrdiff_t>(at + 8 + size));
        at += 8 + size;
    }
    throw HostError("xEnumInputInfo proposed no PCM format to fill in");
}

} // namespace

TimedJob::TimedJob(const PluginExports& exports, const BenchLayout& layout_, int sampleRate_,
                   std::filesystem::path logFolder_)
    : x(exports), layout(layout_), sampleRate(sampleRate_), logFolder(std::move(logFolder_))
{
}

// If f throws, its time is not added.
template <typename F> void TimedJob::Timed(F&& f)
{
    const double begin = ThreadSeconds();
    f();
    seconds += ThreadSeconds() - begin;
}

std::string TimedJob::ParameterXml(int passes) const
{
    std::ostringstream xml;
    // One element per group, keyed by kLayoutKeys[g]; the targets are fixed: -23 loudness, -20
    // short-term, -1 max true peak.
    xml << "<parameter><audio><numberOfPasses>" << passes << "</numberOfPasses><numberOfGroups>"
        << layout.codes.size() << "</numberOfGroups>";
    for (size_t g = 0; g < layout.codes.size(); ++g)
        xml << "<" << kLayoutKeys[g] << ">" << layout.codes[g] << "</" << kLayoutKeys[g] << ">";
    xml << "</audio><normalization><normalisationMode>0</normalisationMode>"
        << "<Loudness>-23.0</Loudness><ShortTermLoudness>-20.0</ShortTermLoudness>"
        << "<MaxTP>-1.0</MaxTP></normalization><logging><logPath>" << logFolder.string()
        << "</logPath><logFileName>bench</logFileName><logEntryName>" << layout.name
        << "</logEntryName><frameRate>25</frameRate></logging></parameter>";
    return xml.str();
}

// The plug-in's proposed format with the job's rate and channel count; the output format it
// then offers, confirmed.
void TimedJob::NegotiateFormats(DelayAudio* instance)
{
    std::vector<uint8_t> proposed;
    Timed(
        [&]
        {
            InfoBuffer* buffer = nullptr;
            CheckStatus(x.xEnumInputInfo(instance, &buffer), "xEnumInputInfo");
            const OwnedRecord<InfoBuffer> proposal(buffer);
            proposed.assign(proposal->data, proposal->data + proposal->dataSize);
        });
    // Parsing and patching happen outside Timed, so this host-side work does not count; only rate
    // and channel count change, and every other proposed field is kept.
    std::vector<uint8_t> format = PcmChunk(proposed);
    PutUint32(format, kSampleRateOffset, static_cast<uint32_t>(sampleRate));
    PutUint32(format, kChannelCountOffset, static_cast<uint32_t>(layout.channels));
    OwnedRecord<InfoBuffer> input = NewHostInfoBuffer(format);
    Timed(
        [&]
        {
            // The buffer is handed to the plug-in; the offered output format is then copied and
            // sent back unchanged.
            CheckStatus(x.xSetInputInfo(instance, input.release()), "xSetInputInfo");
            InfoBuffer* offered = nullptr;
            CheckStatus(x.xEnumOutputInfo(instance, &offered), "xEnumOutputInfo");
            const OwnedRecord<InfoBuffer> output(offered);
            const std::vector<uint8_t> confirmed(output->data, output->data + output->dataSize);
            CheckStatus(x.xSetOutputInfo(instance, NewHostInfoBuffer(confirmed).release()),
                        "xSetOutputInfo");
        });
}

double TimedJob::Run(int passes, SyntheticProgramme& programme, int64_t frames, int unitFrames)
{
    // Sized once per run, so every unit reuses the same storage.
    seconds = 0.0;
    interleaved.assign(static_cast<size_t>(unitFrames) * static_cast<size_t>(layout.channels), 0);
    DelayAudio* instance = nullptr;
    // Opened outside the try, so a failed open leaves nothing to close.
    Timed([&] { CheckStatus(x.xOpen(&instance), "xOpen"); });
    try
    {
        const std::string xml = ParameterXml(passes);
        Timed([&] { CheckStatus(x.xSetParameter(instance, xml.c_str()), "xSetParameter"); });
        NegotiateFormats(instance);
        Timed([&] { CheckStatus(x.xStartSequenceEx(instance, 0), "xStartSequenceEx"); });
        for (int32_t pass = 0; pass < passes; ++pass)
            RunPass(instance, pass, programme, frames, unitFrames);
        Timed([&] { CheckStatus(x.xEndSequence(instance), "xEndSequence"); });
    }
    catch (...)
    {
        // On failure the instance is closed untimed before the error propagates.
        x.xClose(instance);
        throw;
    }
    Timed([&] { x.xClose(instance); });
    return seconds;
}

void TimedJob::RunPass(DelayAudio* instance, int32_t pass, SyntheticProgramme& programme,
                       int64_t frames, int unitFrames)
{
    // Every pass delivers the same samples from the first frame.
    programme.Rewind();
    Timed([&] { CheckStatus(x.xStartPassEx(instance, &pass), "xStartPassEx"); });
    PcmUnit unit{};
    for (int64_t done = 0; done < frames;)
    {
        // The last unit may be shorter: with 10000 frames and units of 4800, the counts are 4800,
        // 4800, then 400.
        const auto count = static_cast<int>(std::min<int64_t>(unitFrames, frames - done));
        programme.Next(interleaved.data(), count);
        // Cleared each time so that no field of the previous unit carries over.
        unit = PcmUnit{};
        unit.kind = 2;
        // The buffer belongs to this job, so the plug-in's release is a no-op.
        unit.release = KeepHostUnit;
        for (int c = 0; c < layout.channels; ++c)
        {
            // Sample i of channel c is at interleaved[i * channels + c].
            unit.channelData[c] = interleaved.data() + c;
            unit.channelStride[c] = layout.channels;
        }
        unit.frameCount = count;
        int32_t ready = 0;
        Timed([&]
              { CheckStatus(x.xDeliverPcmUnit(instance, 0, &unit, &ready), "xDeliverPcmUnit"); });
        // In an analysis pass the plug-in leaves ready at 0, so nothing is fetched.
        if (ready != 0)
            FetchOutput(instance);
        done += count;
    }
    Timed([&] { CheckStatus(x.xEndPass(instance), "xEndPass"); });
}

// One fetch returns everything waiting; the unit is released as a host releases it, and that
// counts, since the plug-in made its arrays.
void TimedJob::FetchOutput(DelayAudio* instance)
{
    Timed(
        [&]
        {
            PcmUnit* fetched = nullptr;
            int32_t more = 0;
            CheckStatus(x.xFetchPcmUnit(instance, 0, &fetched, &more), "xFetchPcmUnit");
            // One fetch must drain everything; a missing unit or pending output fails the job.
            if (fetched == nullptr || more != 0)
                throw HostError("xFetchPcmUnit left output behind");
            fetched->release(fetched);
        });
}
