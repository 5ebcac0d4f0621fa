#include "driver/DelayAudio.h"

#include "driver/FormatLimits.h"
#include "interface/PluginException.h"
#include "interface/Records.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{

// The input format we propose: a video chunk, then a PCM chunk.
struct InputProposal
{
    FormatChunkHeader videoHeader;
    VideoFormat video{};
    FormatChunkHeader pcmHeader;
    LpcmFormat pcm{};
};
static_assert(sizeof(InputProposal) == 120, "input proposal layout");

// The output format: one PCM chunk.
struct OutputFormat
{
    FormatChunkHeader header;
    LpcmFormat pcm{};
};
static_assert(sizeof(OutputFormat) == 48, "output format layout");

// The single-precision 0.005 lies just below 0.005, so 48 kHz gives 239 samples, not 240.
constexpr float kBlockSeconds = 0.005f;

// The chunks of one received format buffer, copied out of it.
struct ReceivedChunks
{
    bool inBounds = true; // every header, copy and payload lay inside the data
    bool hasVideo = false;
    bool hasPcm = false;
    VideoFormat video{};
    LpcmFormat pcm{};
};

// Copies size bytes at offset into target when they lie inside the data.
bool CopyChunkPart(const uint8_t* data, uint32_t dataSize, uint32_t offset, void* target,
                   uint32_t size)
{
    if (offset > dataSize || size > dataSize - offset)
        return false;
    std::memcpy(target, data + offset, size);
    return true;
}

// Walks the chunks from the first byte to the end of the data; a later chunk of a tag replaces
// an earlier one and unknown tags are skipped. The walk stops at the first chunk that reaches
// past the end.
ReceivedChunks ReadChunks(const uint8_t* data, uint32_t dataSize)
{
    ReceivedChunks chunks;
    if (data == nullptr && dataSize != 0)
    {
        chunks.inBounds = false;
        return chunks;
    }
    const uint32_t headerSize = sizeof(FormatChunkHeader);
    for (uint32_t position = 0; position < dataSize;)
    {
        FormatChunkHeader header;
        if (!CopyChunkPart(data, dataSize, position, &header, headerSize))
        {
            chunks.inBounds = false;
            return chunks;
        }
        const uint32_t payload = position + headerSize;
        bool copied = true;
        if (header.tag == kVideoTag)
        {
            copied = CopyChunkPart(data, dataSize, payload, &chunks.video, sizeof(VideoFormat));
            chunks.hasVideo = true;
        }
        else if (header.tag == kPcmTag)
        {
            copied = CopyChunkPart(data, dataSize, payload, &chunks.pcm, sizeof(LpcmFormat));
            chunks.hasPcm = true;
        }
        if (!copied || header.payloadSize > dataSize - payload)
        {
            chunks.inBounds = false;
            return chunks;
        }
        position = payload + header.payloadSize;
    }
    return chunks;
}

// Frames per second of the log's time codes, 0 for milliseconds; -1 when the rate would lie
// outside 0 .. sampleRate, which the time codes cannot serve. A frame rate of exactly 1 asks
// for the rate of this buffer's video chunk.
int64_t TimeCodeRate(float frameRate, const ReceivedChunks& chunks, int32_t sampleRate)
{
    if (frameRate == 1.0f)
    {
        if (!chunks.hasVideo || chunks.video.frameRateDenominator == 0)
            return 0;
        const uint32_t rate = chunks.video.frameRateNumerator / chunks.video.frameRateDenominator;
        return rate <= static_cast<uint32_t>(sampleRate) ? int64_t{rate} : int64_t{-1};
    }
    const double rate = std::trunc(double(frameRate) + 0.5);
    if (!(rate >= 0.0 && rate <= double(sampleRate))) // also refuses NaN
        return -1;
    return static_cast<int64_t>(rate);
}

void RequireOut(InfoBuffer** out)
{
    if (out == nullptr)
        throw PluginException(PLENIO_STATUS_FAILED, "No place for the buffer");
}

} // namespace

void DelayAudio::EnumInputInfo(InfoBuffer** out)
{
    RequireOut(out);
    Trace("Sent InfoBuffer size: " + juce::String(sizeof(InputProposal)));

    InputProposal proposal = {};
    proposal.videoHeader = {kVideoTag, sizeof(VideoFormat)};
    proposal.video.field28 = 3;
    proposal.video.field32 = -1;
    proposal.pcmHeader = {kPcmTag, sizeof(LpcmFormat)};
    proposal.pcm.sampleRate = 48000;
    proposal.pcm.bitsPerSample = 16;
    proposal.pcm.field16 = 2;
    *out = NewInfoBuffer(&proposal, sizeof proposal).HandOver();
}

// The host's format is copied out and its buffer released before anything is checked; a
// refused format changes no member.
void DelayAudio::SetInputInfo(InfoBuffer* format)
{
    if (format == nullptr)
        throw PluginException(PLENIO_STATUS_FAILED, "No input format");

    ReceivedChunks chunks;
    {
        // The host's record, released through its own function when this block ends.
        const InfoBufferGuard<InfoBuffer> received(format);
        Trace("Received InfoBuffer size: " + juce::String(format->dataSize));
        chunks = ReadChunks(format->data, format->dataSize);
    }

    if (sequenceRunning)
        throw PluginException(PLENIO_STATUS_FAILED, "Input format cannot change during a sequence");
    const LpcmFormat& pcm = chunks.hasPcm ? chunks.pcm : inputFormat;
    if (!chunks.inBounds || !IsSupportedSampleRate(pcm.sampleRate) || pcm.channelCount < 1 ||
        pcm.channelCount > kMaxUnitChannels)
        throw PluginException(PLENIO_STATUS_FAILED, "Unsupported input format");
    const int64_t rate = TimeCodeRate(frameRate, chunks, pcm.sampleRate);
    if (rate < 0)
        throw PluginException(PLENIO_STATUS_FAILED, "Unsupported time-code rate");

    if (chunks.hasVideo)
        videoFormat = chunks.video;
    inputFormat = pcm;
    timeCodeRate = static_cast<int32_t>(rate);
    sampleRate = inputFormat.sampleRate;
    blockSize = static_cast<int32_t>(double(sampleRate) * double(kBlockSeconds));
}

void DelayAudio::EnumOutputInfo(InfoBuffer** out) const
{
    RequireOut(out);
    const OutputFormat chunk = {{kPcmTag, sizeof(LpcmFormat)}, inputFormat};
    *out = NewInfoBuffer(&chunk, sizeof chunk).HandOver();
}

// Only the payload of the first chunk counts: its header may say anything.
void DelayAudio::SetOutputInfo(InfoBuffer* format) const
{
    if (format == nullptr)
        throw PluginException(PLENIO_STATUS_FAILED, "No output format");

    bool complete = false;
    bool equal = false;
    {
        const InfoBufferGuard<InfoBuffer> received(format);
        complete = format->data != nullptr && format->dataSize >= sizeof(OutputFormat);
        equal = complete && std::memcmp(format->data + sizeof(FormatChunkHeader), &inputFormat,
                                        sizeof inputFormat) == 0;
    }
    if (!complete)
        throw PluginException(PLENIO_STATUS_FAILED, "Output format too short");
    if (!equal)
        throw std::logic_error("[DelayAudio::SetOutputInfo] not expected.");
}
