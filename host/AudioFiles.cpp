#include "host/AudioFiles.h"

#include "host/AudioHeader.h"
#include "host/HostError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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

AudioReader::AudioReader(const std::string& path, const std::string& readFrom) : path(path)
{
    const std::string& source = readFrom.empty() ? path : readFrom;
    // libsndfile would read a folder as a file of no format it knows.
    struct stat state;
    const bool found = stat(source.c_str(), &state) == 0;
    if (found && S_ISDIR(state.st_mode))
        throw HostError("cannot read " + path + ": it is a folder, not an audio file");
    file = sf_open(source.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw HostError("cannot read " + path + ": " + sf_strerror(nullptr));
    floatingPoint = IsFloatingPoint(info.format);
    metadata = AudioMetadata::ReadFrom(file);
    if (CanReadAgain() && found && S_ISREG(state.st_mode))
        promised = PromisedFrames(source, info);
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
    : path(target.path), temporary(target), metadata(like.Metadata())
{
    SF_INFO info{};
    info.samplerate = like.SampleRate();
    info.channels = like.Channels();
    info.format = container | SF_FORMAT_PCM_16;
    // The descriptor stays the temporary file's, which flushes it before the rename.
    file = sf_open_fd(temporary.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
        throw HostError("cannot write " + path + ": " + sf_strerror(nullptr));
    lost = like.Metadata().WriteTo(file);
}

AudioWriter::~AudioWriter()
{
    if (file != nullptr)
        sf_close(file);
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
    if (closed != 0)
        throw HostError("cannot write " + path + ": " + sf_error_number(closed));
    if (!metadata.MendWritten(temporary.Descriptor()))
        throw HostError("cannot write " + path);
    temporary.ReplaceTarget();
}
