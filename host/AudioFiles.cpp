#include "host/AudioFiles.h"

#include "host/HostError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

AudioReader::AudioReader(const std::string& path) : path(path)
{
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw HostError("cannot read " + path + ": " + sf_strerror(nullptr));
    // Float files come in as full-scale 16-bit values, and overs clip instead of wrapping.
    sf_command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioReader::~AudioReader()
{
    sf_close(file);
}

int64_t AudioReader::Read(int16_t* interleaved, int64_t frames)
{
    const sf_count_t read = sf_readf_short(file, interleaved, frames);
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
