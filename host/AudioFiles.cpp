#include "host/AudioFiles.h"

#include "host/AudioHeader.h"
#include "host/HostError.h"
#include "host/Interruption.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace
{

// Formats whose samples libsndfile decodes to floating point. Read as 16-bit integers it would
// either round them unscaled (to 0 or 1) or scale them by the file's own peak.
bool IsFloatingPoint(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return true;
    default:
        return false;
    }
}

// Sample formats wider than 16 bits, as the user knows them.
const char* WidthOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_DWVW_24:
        return "24-bit integer";
    case SF_FORMAT_ALAC_20:
        return "20-bit integer";
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
        return "32-bit integer";
    case SF_FORMAT_FLOAT:
        return "32-bit floating-point";
    case SF_FORMAT_DOUBLE:
        return "64-bit floating-point";
    default:
        return "";
    }
}

// The frames a regular file's header promises: libsndfile's count, or the larger one of a WAV
// or AIFF header that libsndfile trimmed to the file's length.
int64_t PromisedFrames(const std::string& path, const SF_INFO& info)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return info.frames;
    const std::optional<int64_t> declared = DeclaredFrames(descriptor, info.format);
    close(descriptor);
    return std::max<int64_t>(info.frames, declared.value_or(0));
}

} // namespace

AudioReader::AudioReader(const std::string& path) : path(path)
{
    // libsndfile would read a folder as a file of no format it knows.
    struct stat state;
    const bool found = stat(path.c_str(), &state) == 0;
    if (found && S_ISDIR(state.st_mode))
        throw HostError("cannot read " + path + ": it is a folder, not an audio file");
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw HostError("cannot read " + path + ": " + sf_strerror(nullptr));
    floatingPoint = IsFloatingPoint(info.format);
    metadata = AudioMetadata::ReadFrom(file);
    if (CanReadAgain() && found && S_ISREG(state.st_mode))
        promised = PromisedFrames(path, info);
}

AudioReader::~AudioReader()
{
    sf_close(file);
}

int64_t AudioReader::Read(int16_t* interleaved, int64_t frames)
{
    sf_count_t read = 0;
    if (floatingPoint)
    {
        floats.resize(static_cast<size_t>(frames) * static_cast<size_t>(info.channels));
        read = sf_readf_float(file, floats.data(), frames);
        const size_t samples = static_cast<size_t>(read) * static_cast<size_t>(info.channels);
        for (size_t i = 0; i < samples; ++i)
        {
            const float sample = floats[i];
            if (std::isnan(sample))
                ++notNumbers;
            else if (std::fabs(sample) > 1.0f)
                ++clipped;
            interleaved[i] = std::isnan(sample)
                                 ? int16_t(0)
                                 : static_cast<int16_t>(std::lround(
                                       double(std::clamp(sample, -1.0f, 1.0f)) * 32767.0));
        }
    }
    else
    {
        read = sf_readf_short(file, interleaved, frames);
    }
    if (read < frames && sf_error(file) != SF_ERR_NO_ERROR)
        throw HostError("cannot read " + path + ": " + sf_strerror(file));
    framesRead += read;
    return read;
}

std::string AudioReader::WiderSamples() const
{
    return WidthOf(info.format);
}

void AudioReader::Rewind()
{
    if (!CanReadAgain() || sf_seek(file, 0, SEEK_SET) != 0)
        throw HostError("cannot read " + path + " a second time: it does not seek");
    clipped = notNumbers = framesRead = 0;
}

AudioWriter::AudioWriter(const OutputTarget& target, int container, const AudioReader& like)
    : path(target.path)
{
    SF_INFO info{};
    info.samplerate = like.SampleRate();
    info.channels = like.Channels();
    info.format = container | SF_FORMAT_PCM_16;
    descriptor = MakeTemporaryFile(target);
    file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
    {
        const std::string reason = sf_strerror(nullptr);
        Discard();
        throw HostError("cannot write " + path + ": " + reason);
    }
    lost = like.Metadata().WriteTo(file);
}

AudioWriter::~AudioWriter()
{
    Discard();
}

void AudioWriter::Write(const int16_t* interleaved, int64_t frames)
{
    if (sf_writef_short(file, interleaved, frames) != frames)
        throw HostError("cannot write " + path + ": " + sf_strerror(file));
}

void AudioWriter::Commit()
{
    const int closed = sf_close(file);
    file = nullptr;
    // libsndfile writes every bext as version 2, whose loudness fields, left 0, would read as
    // 0 LUFS and 0 dBTP.
    const bool marked = MarkBroadcastVersion1(descriptor);
    const int released = close(descriptor);
    descriptor = -1;
    const SignalsHeld held; // the file is either moved or removed, never both
    if (closed != 0 || !marked || released != 0 ||
        std::rename(temporaryPath.c_str(), path.c_str()) != 0)
    {
        Discard();
        throw HostError("cannot write " + path);
    }
    temporaryPath.clear();
    RemoveOnInterruption("");
}

// A new file beside the target, whose name starts with a dot, removed on interruption from
// the moment it exists.
int AudioWriter::MakeTemporaryFile(const OutputTarget& target)
{
    const std::filesystem::path targetPath(target.path);
    const std::string pattern =
        (targetPath.parent_path() / ("." + targetPath.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const SignalsHeld held;
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        throw HostError("cannot write in the folder of " + path + ": " + std::strerror(errno));
    temporaryPath = name.data();
    RemoveOnInterruption(temporaryPath);
    // mkstemp makes the file private; the output gets the permissions of the file it replaces,
    // or the usual ones.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, target.mode.value_or(0666 & ~mask));
    return descriptor;
}

void AudioWriter::Discard()
{
    if (file != nullptr)
        sf_close(file);
    file = nullptr;
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
    const SignalsHeld held;
    if (!temporaryPath.empty())
        std::remove(temporaryPath.c_str());
    temporaryPath.clear();
    RemoveOnInterruption("");
}
