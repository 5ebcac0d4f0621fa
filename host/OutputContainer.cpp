#include "host/OutputContainer.h"

#include "host/HostError.h"

#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace
{

// Room left under 4 GiB for a header and its metadata, which libsndfile writes whole.
constexpr uint64_t kHeaderRoom = uint64_t(1) << 20;
constexpr uint64_t kMost32BitBytes = 0xFFFFFFFFu - kHeaderRoom;

// Containers whose sizes count past 4 GiB, and WAV, written as RF64 when it must.
bool CountsPast4GiB(int container)
{
    switch (container)
    {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_RAW:
        return true;
    default:
        return false;
    }
}

uint64_t OutputBytes(int channels, int64_t frames)
{
    return uint64_t(std::max<int64_t>(frames, 0)) * uint64_t(channels) * 2; // 16-bit samples
}

// Refused before the job runs: the size is known from the input, and a container that wraps
// its sizes would read as a fraction of the programme.
void CheckSize(const std::string& path, int container, int channels, int64_t frames)
{
    const uint64_t bytes = OutputBytes(channels, frames);
    if (bytes <= kMost32BitBytes || CountsPast4GiB(container))
        return;
    throw HostError(path + ": the output holds " + std::to_string(bytes) +
                    " bytes of audio, more than the 4 GiB its container's 32-bit sizes can "
                    "count; choose .wav (written as RF64), .rf64, .w64, .caf or .flac");
}

struct Container
{
    int format;
    std::string extension;
};

std::vector<Container> Containers()
{
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    std::vector<Container> containers;
    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        containers.push_back({info.format, info.extension});
    }
    return containers;
}

// The output is written through a descriptor, which some containers cannot take: SD2 keeps
// part of itself in a resource fork found by the file's name. So each container is tried on a
// file in memory.
class ContainerProbe
{
public:
    ContainerProbe() : descriptor(memfd_create("plenio-container-probe", MFD_CLOEXEC)) {}
    ~ContainerProbe()
    {
        if (descriptor >= 0)
            close(descriptor);
    }
    ContainerProbe(const ContainerProbe&) = delete;
    ContainerProbe& operator=(const ContainerProbe&) = delete;

    // Whether libsndfile writes 16-bit PCM of that rate and channel count in the container to
    // a descriptor.
    bool Holds(int container, int sampleRate, int channels) const
    {
        SF_INFO info{};
        info.samplerate = sampleRate;
        info.channels = channels;
        info.format = container | SF_FORMAT_PCM_16;
        if (sf_format_check(&info) == 0)
            return false;
        if (descriptor < 0 || ftruncate(descriptor, 0) != 0 || lseek(descriptor, 0, SEEK_SET) != 0)
            return true; // no file to try it on: libsndfile's word alone
        SNDFILE* file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
        return file != nullptr && sf_close(file) == 0;
    }

private:
    int descriptor;
};

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool WavBecomesRf64(int channels, int64_t frames)
{
    return OutputBytes(channels, frames) > kMost32BitBytes;
}

int OutputContainer(const std::string& path, int inputFormat, int sampleRate, int channels,
                    int64_t frames)
{
    const std::string extension = Lowered(std::filesystem::path(path).extension().string());
    const std::string wanted = extension.empty() ? "" : extension.substr(1);
    std::vector<Container> containers = Containers();
    // The input's container first, so that it wins among those of the same extension.
    std::stable_partition(containers.begin(), containers.end(),
                          [&](const Container& c)
                          { return c.format == (inputFormat & SF_FORMAT_TYPEMASK); });

    const ContainerProbe probe;
    std::vector<std::string> usable;
    for (const Container& container : containers)
    {
        if (!probe.Holds(container.format, sampleRate, channels))
            continue;
        if (container.extension == wanted)
        {
            CheckSize(path, container.format, channels, frames);
            return container.format;
        }
        if (std::find(usable.begin(), usable.end(), container.extension) == usable.end())
            usable.push_back(container.extension);
    }
    std::sort(usable.begin(), usable.end());
    std::string list;
    for (const std::string& name : usable)
        list += (list.empty() ? "." : ", .") + name;
    const std::string named =
        wanted.empty() ? "a name without extension" : "the extension '" + extension + "'";
    throw HostError(path + ": libsndfile writes no file of " + std::to_string(channels) +
                    " channels of 16-bit PCM at " + std::to_string(sampleRate) + " Hz for " +
                    named + "; the output's extension chooses its container, one of " + list);
}
