/*
 * Reads and patches the headers of WAV, RF64 and AIFF files through a file descriptor, using pread
 * and pwrite, so the descriptor's file offset never moves. FormOf tells the container from the
 * first 12 bytes, and FindChunk walks the top-level chunks from byte 12 to find one by its
 * four-byte id. DeclaredFrames turns a header's data size or frame count into frames, while
 * MarkBroadcastVersion1 and ClearChannelMask overwrite a few bytes in place. No state is kept
 * between calls: each call reads the header afresh.
 */
#include "host/AudioHeader.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace
{

constexpr uint32_t kSizeNotGiven = 0xFFFFFFFF;
constexpr size_t kBroadcastVersionOffset = 346; // description to time reference, 346 bytes
constexpr size_t kChannelMaskOffset = 20;       // in a WAVE_FORMAT_EXTENSIBLE fmt chunk
constexpr uint16_t kExtensible = 0xFFFE;
constexpr int kMostChunks = 4096; // a header is a few chunks; stop a hostile list

// Low byte first: the bytes {0x34, 0x12} give 0x1234.
uint16_t Little16(const uint8_t* b)
{
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t Little32(const uint8_t* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint64_t Little64(const uint8_t* b)
{
    // The low 32-bit word comes first, as in the ds64 chunk's sizes.
    return uint64_t(Little32(b)) | uint64_t(Little32(b + 4)) << 32;
}

uint32_t Big32(const uint8_t* b)
{
    // AIFF stores its sizes high byte first: {0x00, 0x00, 0x01, 0x00} gives 256.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

bool ReadAt(int descriptor, uint8_t* into, size_t size, uint64_t offset)
{
    // A short read, where the file ends before size bytes, fails just as an error does. Callers
    // therefore never look at a partly filled buffer.
    return pread(descriptor, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

enum class Form
{
    None,
    Riff, // WAV, sizes little-endian
    Rf64, // WAV beyond 4 GiB: the data size lies in the ds64 chunk
    Aiff, // AIFF and AIFF-C, sizes big-endian
};

// A file shorter than 12 bytes is None. RIFF and RF64 both need WAVE at byte 8, and AIFC is read
// as Aiff.
Form FormOf(int descriptor)
{
    uint8_t head[12];
    if (!ReadAt(descriptor, head, sizeof head, 0))
        return Form::None;
    const auto is = [&](size_t at, const char* tag) { return std::memcmp(head + at, tag, 4) == 0; };
    if (is(0, "RIFF") && is(8, "WAVE"))
        return Form::Riff;
    if (is(0, "RF64") && is(8, "WAVE"))
        return Form::Rf64;
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return Form::Aiff;
    return Form::None;
}

// A top-level chunk: where its payload starts and the size its header gives.
struct Chunk
{
    uint64_t payload = 0;
    uint32_t size = 0;
};

// The first chunk with the id, walking the chunks from the form's header on.
std::optional<Chunk> FindChunk(int descriptor, Form form, const char* id)
{
    struct stat state;
    // The file's size bounds the walk, so no chunk header is read past its end.
    if (fstat(descriptor, &state) != 0)
        return std::nullopt;
    const auto end = static_cast<uint64_t>(state.st_size);
    // Skips the form header: its id, its 32-bit size and its form type, four bytes each.
    uint64_t offset = 12;
    for (int i = 0; i < kMostChunks && offset + 8 <= end; ++i)
    {
        uint8_t header[8];
        if (!ReadAt(descriptor, header, sizeof header, offset))
            return std::nullopt;
        const Chunk chunk{offset + 8,
                          form == Form::Aiff ? Big32(header + 4) : Little32(header + 4)};
        if (std::memcmp(header, id, 4) == 0)
            return chunk;
        // Example: a chunk at offset 12 with size 17 has its payload at 20, so the next chunk
        // starts at 20 + 17 + 1 = 38.
        offset = chunk.payload + chunk.size + (chunk.size & 1u); // chunks are padded to even
    }
    return std::nullopt;
}

// These are the formats whose block holds exactly one frame, so data bytes divided by block align
// give frames. Any other format gives false, and WaveFrames then declares nothing.
bool OneFramePerBlock(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return true;
    default:
        return false;
    }
}

std::optional<int64_t> AiffFrames(int descriptor)
{
    const std::optional<Chunk> common = FindChunk(descriptor, Form::Aiff, "COMM");
    uint8_t frames[4];
    // The COMM payload starts with a 2-byte channel count, followed by the 4-byte frame count. A
    // size of at least 6 holds both.
    if (!common || common->size < 6 || !ReadAt(descriptor, frames, 4, common->payload + 2))
        return std::nullopt;
    return Big32(frames);
}

// The data size the header gives, in bytes.
std::optional<uint64_t> WaveDataSize(int descriptor, Form form)
{
    const std::optional<Chunk> data = FindChunk(descriptor, form, "data");
    if (!data || data->size == 0)
        return std::nullopt;
    // Any size other than the 0xFFFFFFFF marker is taken as it stands.
    if (data->size != kSizeNotGiven)
        return data->size;
    uint8_t sizes[16]; // the ds64 chunk: RIFF size, then data size
    const std::optional<Chunk> ds64 = FindChunk(descriptor, form, "ds64");
    // Only an RF64 file may defer its size to ds64. A RIFF data chunk that holds the marker gives
    // none.
    if (form != Form::Rf64 || !ds64 || ds64->size < 16 ||
        !ReadAt(descriptor, sizes, sizeof sizes, ds64->payload))
        return std::nullopt;
    return Little64(sizes + 8);
}

std::optional<int64_t> WaveFrames(int descriptor, Form form, int format)
{
    const std::optional<Chunk> fmt = FindChunk(descriptor, form, "fmt ");
    uint8_t blockAlign[2];
    // Block align is the 16-bit field at byte 12 of fmt, after the format tag, channels, sample
    // rate and byte rate. A zero value is refused, since it would divide by zero.
    if (!OneFramePerBlock(format) || !fmt || fmt->size < 14 ||
        !ReadAt(descriptor, blockAlign, 2, fmt->payload + 12) || Little16(blockAlign) == 0)
        return std::nullopt;
    const std::optional<uint64_t> size = WaveDataSize(descriptor, form);
    if (!size || *size > uint64_t(INT64_MAX))
        return std::nullopt;
    // Example: 4,800,000 data bytes with block align 4 (16-bit stereo) give 1,200,000 frames.
    return static_cast<int64_t>(*size / Little16(blockAlign));
}

} // namespace

std::optional<int64_t> DeclaredFrames(int descriptor, int format)
{
    switch (const Form form = FormOf(descriptor))
    {
    case Form::Riff:
    case Form::Rf64:
        return WaveFrames(descriptor, form, format);
    case Form::Aiff:
        return AiffFrames(descriptor);
    case Form::None:
        break;
    }
    return std::nullopt;
}

bool MarkBroadcastVersion1(int descriptor)
{
    const Form form = FormOf(descriptor);
    // A file that is not WAV has no bext to mark, which counts as success, not failure.
    if (form != Form::Riff && form != Form::Rf64)
        return true;
    const std::optional<Chunk> bext = FindChunk(descriptor, form, "bext");
    if (!bext || bext->size < kBroadcastVersionOffset + 2)
        return true;
    // The version is a 16-bit little-endian field, so {1, 0} writes 1.
    const uint8_t version[2] = {1, 0};
    return pwrite(descriptor, version, sizeof version,
                  static_cast<off_t>(bext->payload + kBroadcastVersionOffset)) == 2;
}

bool ClearChannelMask(int descriptor)
{
    const Form form = FormOf(descriptor);
    if (form != Form::Riff && form != Form::Rf64)
        return true;
    const std::optional<Chunk> fmt = FindChunk(descriptor, form, "fmt ");
    uint8_t tag[2];
    // The fmt payload opens with the format tag. The mask is 4 bytes at offset 20, so the chunk
    // needs at least 24 bytes.
    if (!fmt || fmt->size < kChannelMaskOffset + 4 || !ReadAt(descriptor, tag, 2, fmt->payload) ||
        Little16(tag) != kExtensible)
        return true;
    const uint8_t none[4] = {0, 0, 0, 0};
    return pwrite(descriptor, none, sizeof none,
                  static_cast<off_t>(fmt->payload + kChannelMaskOffset)) == 4;
}
