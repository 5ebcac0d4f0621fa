#include "host/AudioChunks.h"

#include <algorithm>
#include <cstring>

namespace
{

// Chunks libsndfile writes itself, from the audio or from records the host copies apart
// (bext, cue points, the text tags of LIST INFO), and padding.
const char* const kWrittenApart[] = {"RIFF", "RF64", "BW64", "WAVE", "ds64", "fmt ", "fact", "data",
                                     "bext", "cue ", "PEAK", "JUNK", "junk", "PAD ", "FLLR"};

// A chunk larger than this is named, not copied: a header is no place for programme-sized data.
constexpr uint32_t kLargestCopied = 16u << 20;

constexpr size_t kListTypeSize = 4;
constexpr size_t kSubchunkHeader = 8;

bool IsWave(int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        return true;
    default:
        return false;
    }
}

int FormatOf(SNDFILE* file)
{
    SF_INFO info{};
    sf_command(file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    return info.format;
}

std::string ListType(const std::vector<uint8_t>& data)
{
    return data.size() >= kListTypeSize
               ? std::string(reinterpret_cast<const char*>(data.data()), kListTypeSize)
               : "";
}

bool IsWrittenApart(const std::string& id, const std::vector<uint8_t>& data)
{
    return std::find(std::begin(kWrittenApart), std::end(kWrittenApart), id) !=
               std::end(kWrittenApart) ||
           (id == "LIST" && ListType(data) == "INFO");
}

std::string NameOf(const std::string& id, const std::vector<uint8_t>& data)
{
    std::string name = id.substr(0, id.find_last_not_of(' ') + 1);
    if (id != "LIST")
        return "the " + name + " chunk";
    const std::string type = ListType(data);
    return "the LIST " + type + " chunk" + (type == "adtl" ? " (the cue points' labels)" : "");
}

uint32_t Little32(const uint8_t* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// libsndfile pads every chunk it writes to a multiple of four bytes and counts the padding in
// the chunk's size; trailing bytes after a LIST's last subchunk make its own reader lose the
// data chunk. So a LIST two bytes short of that grows its last subchunk (a NUL-terminated
// text in adtl) by two NULs instead.
std::vector<uint8_t> PaddedList(std::vector<uint8_t> data)
{
    if (data.size() % 4 != 2)
        return data;
    size_t last = 0;
    for (size_t at = kListTypeSize; at + kSubchunkHeader <= data.size();)
    {
        last = at;
        const uint64_t size = Little32(data.data() + at + 4);
        at += kSubchunkHeader + size + (size & 1u);
    }
    if (last == 0)
        return data;
    const uint32_t size = Little32(data.data() + last + 4) + 2;
    for (size_t i = 0; i < 4; ++i)
        data[last + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
    data.insert(data.end(), 2, 0);
    return data;
}

bool ReadChunk(SF_CHUNK_ITERATOR* it, SF_CHUNK_INFO& info, std::vector<uint8_t>& data)
{
    info.datalen = static_cast<unsigned>(data.size());
    info.data = data.data();
    return sf_get_chunk_data(it, &info) == SF_ERR_NO_ERROR;
}

} // namespace

AudioChunks AudioChunks::ReadFrom(SNDFILE* file)
{
    AudioChunks found;
    if (!IsWave(FormatOf(file)))
        return found;
    for (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, nullptr); it != nullptr;
         it = sf_next_chunk_iterator(it))
    {
        SF_CHUNK_INFO info{};
        if (sf_get_chunk_size(it, &info) != SF_ERR_NO_ERROR || info.datalen == 0)
            continue;
        const unsigned size = info.datalen;
        // Its id and, of a LIST, its type tell first whether to copy it.
        std::vector<uint8_t> data(std::min<size_t>(size, kListTypeSize));
        if (!ReadChunk(it, info, data))
            continue;
        const std::string id(info.id, std::min<size_t>(info.id_size, 4));
        if (id.size() != 4 || IsWrittenApart(id, data))
            continue;
        data.resize(std::min(size, kLargestCopied));
        if (size > kLargestCopied)
            found.tooLarge.push_back(NameOf(id, data) + ", too large to copy");
        else if (ReadChunk(it, info, data))
            found.chunks.push_back({id, std::move(data)});
    }
    return found;
}

size_t AudioChunks::HeaderBytes(size_t size)
{
    return kSubchunkHeader + (size + 3) / 4 * 4;
}

std::vector<std::string> AudioChunks::WriteTo(SNDFILE* file, size_t& room) const
{
    std::vector<std::string> lost = tooLarge;
    const bool carries = IsWave(FormatOf(file));
    for (const Chunk& chunk : chunks)
    {
        std::vector<uint8_t> data = chunk.id == "LIST" ? PaddedList(chunk.data) : chunk.data;
        if (carries && HeaderBytes(data.size()) > room)
        {
            lost.push_back(NameOf(chunk.id, chunk.data) + ", too large to copy");
            continue;
        }
        SF_CHUNK_INFO info{};
        std::memcpy(info.id, chunk.id.data(), 4);
        info.id_size = 4;
        info.datalen = static_cast<unsigned>(data.size());
        info.data = data.data();
        if (!carries || sf_set_chunk(file, &info) != SF_ERR_NO_ERROR)
            lost.push_back(NameOf(chunk.id, chunk.data));
        else
            room -= HeaderBytes(data.size());
    }
    return lost;
}
