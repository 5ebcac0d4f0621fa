#include "host/AudioMetadata.h"

#include <algorithm>
#include <cstddef>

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
    return metadata;
}

std::vector<std::string> AudioMetadata::WriteTo(SNDFILE* file) const
{
    std::vector<std::string> lost;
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
    return lost;
}
