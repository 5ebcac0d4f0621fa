#include "host/AudioMetadata.h"

#include "host/AudioHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace
{

// libsndfile's text tags with the names the user knows them by.
const std::pair<int, const char*> kStrings[] = {
    {SF_STR_TITLE, "title"},
    {SF_STR_COPYRIGHT, "copyright"},
    {SF_STR_SOFTWARE, "software"},
    {SF_STR_ARTIST, "artist"},
    {SF_STR_COMMENT, "comment"},
    {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},
    {SF_STR_LICENSE, "license"},
    {SF_STR_TRACKNUMBER, "track number"},
    {SF_STR_GENRE, "genre"},
};

const char* StringName(int kind)
{
    for (const auto& [k, name] : kStrings)
        if (k == kind)
            return name;
    return "text";
}

// libsndfile's cue records: a count, then the points.
struct CueRecord
{
    std::vector<uint8_t> bytes;

    explicit CueRecord(size_t count) : bytes(sizeof(uint32_t) + count * sizeof(SF_CUE_POINT)) {}
    int Size() const { return static_cast<int>(bytes.size()); }
    SF_CUE_POINT* Points() { return reinterpret_cast<SF_CUE_POINT*>(bytes.data() + 4); }
};

// More than any programme is marked with; a hostile count would ask for terabytes.
constexpr uint32_t kMostCues = 65536;

// libsndfile grows an output's header by doubling it and refuses to grow it past 100 KiB; it
// then writes a header without its data chunk, and says nothing. A header of half that is
// always written: cue points and copied chunks get what the bext and the tags leave of it,
// and those that do not fit are named, not written.
constexpr size_t kHeaderBytes = 50 << 10;
constexpr size_t kOwnChunkBytes = 1 << 10; // RIFF, fmt, fact, ds64 and data, with room to spare
constexpr size_t kCueBytes = 24;           // a cue point as the cue chunk holds it

// The cue points, an empty list for a file without any; nullopt when there are more than can
// be copied.
std::optional<std::vector<SF_CUE_POINT>> CuesOf(SNDFILE* file)
{
    uint32_t count = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &count, sizeof count) != SF_TRUE || count == 0)
        return std::vector<SF_CUE_POINT>();
    if (count > kMostCues)
        return std::nullopt;
    CueRecord record(count);
    if (sf_command(file, SFC_GET_CUE, record.bytes.data(), record.Size()) != SF_TRUE)
        return std::vector<SF_CUE_POINT>();
    std::memcpy(&count, record.bytes.data(), sizeof count);
    const size_t held = std::min<size_t>(count, (record.bytes.size() - 4) / sizeof(SF_CUE_POINT));
    return std::vector<SF_CUE_POINT>(record.Points(), record.Points() + held);
}

// libsndfile writes cue points that read back only into WAV files.
bool SetCues(SNDFILE* file, const std::vector<SF_CUE_POINT>& cues)
{
    SF_INFO info{};
    sf_command(file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    const int container = info.format & SF_FORMAT_TYPEMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX)
        return false;
    CueRecord record(cues.size());
    const auto count = static_cast<uint32_t>(cues.size());
    std::memcpy(record.bytes.data(), &count, sizeof count);
    std::copy(cues.begin(), cues.end(), record.Points());
    return sf_command(file, SFC_SET_CUE, record.bytes.data(), record.Size()) == SF_TRUE;
}

} // namespace

AudioMetadata AudioMetadata::ReadFrom(SNDFILE* file)
{
    AudioMetadata metadata;
    BroadcastInfo broadcast{};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE)
    {
        if (broadcast.version >= 2)
        {
            broadcast.version = 1;
            broadcast.loudness_value = broadcast.loudness_range = 0;
            broadcast.max_true_peak_level = broadcast.max_momentary_loudness = 0;
            broadcast.max_shortterm_loudness = 0;
        }
        metadata.broadcast = broadcast;
    }
    for (const auto& [kind, name] : kStrings)
        if (const char* text = sf_get_string(file, kind); text != nullptr && text[0] != '\0')
            metadata.strings.emplace_back(kind, text);

    SF_INFO info{};
    sf_command(file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    std::vector<int> map(static_cast<size_t>(info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
        metadata.channelMap = std::move(map);
    // libsndfile reads a mask of 0 as no channel map, and would write one by the channel count.
    metadata.unnamedChannels =
        (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX && metadata.channelMap.empty();
    const std::optional<std::vector<SF_CUE_POINT>> cues = CuesOf(file);
    metadata.cues = cues.value_or(std::vector<SF_CUE_POINT>());
    metadata.tooManyCues = !cues;
    metadata.chunks = AudioChunks::ReadFrom(file);
    return metadata;
}

size_t AudioMetadata::RoomForMarkers() const
{
    size_t taken = kOwnChunkBytes;
    if (broadcast)
        taken += AudioChunks::HeaderBytes(offsetof(BroadcastInfo, coding_history) +
                                          broadcast->coding_history_size);
    taken += AudioChunks::HeaderBytes(4); // the LIST INFO chunk that holds the tags
    for (const auto& [kind, text] : strings)
        taken += AudioChunks::HeaderBytes(text.size() + 1);
    return kHeaderBytes > taken ? kHeaderBytes - taken : 0;
}

std::vector<std::string> AudioMetadata::WriteTo(SNDFILE* file) const
{
    std::vector<std::string> lost;
    size_t room = RoomForMarkers();
    if (broadcast)
    {
        BroadcastInfo copy = *broadcast; // libsndfile takes a pointer to a mutable record
        // libsndfile refuses a record longer than its own largest, so only the history held.
        const size_t size =
            std::max(sizeof(SF_BROADCAST_INFO),
                     offsetof(BroadcastInfo, coding_history) +
                         std::min<size_t>(copy.coding_history_size, sizeof copy.coding_history));
        if (sf_command(file, SFC_SET_BROADCAST_INFO, &copy, static_cast<int>(size)) != SF_TRUE)
            lost.push_back("the broadcast-WAV description (bext)");
    }
    for (const auto& [kind, text] : strings)
        if (sf_set_string(file, kind, text.c_str()) != 0)
            lost.push_back(std::string("the ") + StringName(kind) + " tag");
    if (!channelMap.empty() &&
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, const_cast<int*>(channelMap.data()),
                   static_cast<int>(channelMap.size() * sizeof(int))) != SF_TRUE)
        lost.push_back("the channel map");
    const size_t cueBytes = AudioChunks::HeaderBytes(sizeof(uint32_t) + cues.size() * kCueBytes);
    if (tooManyCues || (!cues.empty() && cueBytes > room))
        lost.push_back("the cue points, too many to copy");
    else if (!cues.empty() && !SetCues(file, cues))
        lost.push_back("the cue points");
    else if (!cues.empty())
        room -= cueBytes;
    for (const std::string& chunk : chunks.WriteTo(file, room))
        lost.push_back(chunk);
    return lost;
}

bool AudioMetadata::MendWritten(int descriptor) const
{
    return MarkBroadcastVersion1(descriptor) && (!unnamedChannels || ClearChannelMask(descriptor));
}
