#include "host/AudioFiles.h"

#include "host/HostError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

int16_t ToSixteenBits(float sample)
{
    if (std::isnan(sample))
        return 0;
    return static_cast<int16_t>(std::lround(double(std::clamp(sample, -1.0f, 1.0f)) * 32767.0));
}

} // namespace

AudioReader::AudioReader(const std::string& path) : path(path)
{
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw HostError("cannot read " + path + ": " + sf_strerror(nullptr));
    floatingPoint = IsFloatingPoint(info.format);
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
        std::transform(floats.begin(), floats.begin() + static_cast<std::ptrdiff_t>(samples),
                       interleaved, ToSixteenBits);
    }
    else
    {
        read = sf_readf_short(file, interleaved, frames);
    }
    if (read < frames && sf_error(file) != SF_ERR_NO_ERROR)
        throw HostError("cannot read " + path + ": " + sf_strerror(file));
    return read;
}

void AudioReader::Rewind()
{
    if (sf_seek(file, 0, SEEK_SET) != 0)
        throw HostError("cannot read " + path + " a second time: it does not seek");
}

AudioWriter::AudioWriter(const std::string& path, const AudioReader& like) : path(path)
{
    SF_INFO info{};
    info.samplerate = like.SampleRate();
    info.channels = like.Channels();
    info.format = (like.Format() & (SF_FORMAT_TYPEMASK | SF_FORMAT_ENDMASK)) | SF_FORMAT_PCM_16;
    if (!sf_format_check(&info))
        throw HostError("the container of the input cannot hold 16-bit PCM; " + path +
                        " is not written");
    if (std::filesystem::is_directory(path))
        throw HostError(path + " is a folder");

    const std::filesystem::path target(path);
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        throw HostError("cannot write in the folder of " + path);
    temporaryPath = name.data();
    // mkstemp makes the file private; the output gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr)
    {
        close(descriptor);
        std::remove(temporaryPath.c_str());
        throw HostError("cannot write " + path + ": " + sf_strerror(nullptr));
    }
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
    if (closed != 0 || std::rename(temporaryPath.c_str(), path.c_str()) != 0)
    {
        Discard();
        throw HostError("cannot write " + path);
    }
    temporaryPath.clear();
}

void AudioWriter::Discard()
{
    if (file != nullptr)
        sf_close(file);
    file = nullptr;
    if (!temporaryPath.empty())
        std::remove(temporaryPath.c_str());
    temporaryPath.clear();
}
