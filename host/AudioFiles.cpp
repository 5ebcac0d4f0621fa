#include "host/AudioFiles.h"

#include "host/AudioHeader.h"
#include "host/HostError.h"
#include "host/OutputContainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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
int64_t PromisedFrames(int descriptor, const SF_INFO& info)
{
    const std::optional<int64_t> declared = DeclaredFrames(descriptor, info.format);
    return std::max<int64_t>(info.frames, declared.value_or(0));
}

// The nearest 16-bit value of a sample that libsndfile scaled to 32 bits, halves to the even
// one: cutting the low bits would lower every sample by half a step on average.
int16_t Rounded(int32_t sample)
{
    const int32_t whole = sample >> 16; // rounded down
    const int32_t rest = sample & 0xFFFF;
    const int32_t up = rest > 0x8000 || (rest == 0x8000 && (whole & 1) != 0) ? 1 : 0;
    return static_cast<int16_t>(std::min(whole + up, 32767));
}

int16_t FromFloatingPoint(float sample)
{
    if (std::isnan(sample))
        return 0;
    return static_cast<int16_t>(std::lround(double(std::clamp(sample, -1.0f, 1.0f)) * 32767.0));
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
    // Read through a descriptor, so that the file read again is the one measured, whatever
    // takes its name meanwhile.
    descriptor = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw HostError("cannot read " + path + ": " + std::strerror(errno));
    fstat(descriptor, &opened);
    file = sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE);
    if (file == nullptr)
    {
        close(descriptor);
        throw HostError("cannot read " + path + ": " + sf_strerror(nullptr));
    }
    floatingPoint = IsFloatingPoint(info.format);
    wider = !floatingPoint && !WiderSamples().empty();
    metadata = AudioMetadata::ReadFrom(file);
    if (CanReadAgain() && S_ISREG(opened.st_mode))
        promised = PromisedFrames(descriptor, info);
}

AudioReader::~AudioReader()
{
    sf_close(file);
}

int64_t AudioReader::Read(int16_t* interleaved, int64_t frames)
{
    const int64_t read = floatingPoint ? ReadFloatingPoint(interleaved, frames)
                         : wider       ? ReadWider(interleaved, frames)
                                       : sf_readf_short(file, interleaved, frames);
    if (read < frames && sf_error(file) != SF_ERR_NO_ERROR)
        throw HostError("cannot read " + path + ": " + sf_strerror(file));
    framesRead += read;
    return read;
}

int64_t AudioReader::ReadWider(int16_t* interleaved, int64_t frames)
{
    integers.resize(static_cast<size_t>(frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_int(file, integers.data(), frames);
    const size_t samples = static_cast<size_t>(read) * static_cast<size_t>(info.channels);
    for (size_t i = 0; i < samples; ++i)
        interleaved[i] = Rounded(integers[i]);
    return read;
}

int64_t AudioReader::ReadFloatingPoint(int16_t* interleaved, int64_t frames)
{
    floats.resize(static_cast<size_t>(frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, floats.data(), frames);
    const size_t samples = static_cast<size_t>(read) * static_cast<size_t>(info.channels);
    for (size_t i = 0; i < samples; ++i)
    {
        const float sample = floats[i];
        if (std::isnan(sample))
            ++notNumbers;
        else if (std::fabs(sample) > 1.0f)
            ++clipped;
        interleaved[i] = FromFloatingPoint(sample);
    }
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
    CheckUnchanged();
    readBefore = framesRead;
    clipped = notNumbers = framesRead = 0;
}

void AudioReader::CheckReadAsBefore() const
{
    CheckUnchanged();
    if (readBefore >= 0 && framesRead != readBefore)
        throw HostError(path + " changed during the job: " + std::to_string(readBefore) +
                        " frames were measured, but " + std::to_string(framesRead) +
                        " read again; the output is not written");
}

// A file truncated, rewritten or still growing (a capture) between the readings changes its
// size or modification time.
void AudioReader::CheckUnchanged() const
{
    struct stat now;
    if (fstat(descriptor, &now) != 0 || now.st_size != opened.st_size ||
        now.st_mtim.tv_sec != opened.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec)
        throw HostError(path + " changed during the job: its size or modification time is no "
                               "longer what it was when it was measured; the output is not "
                               "written");
}

AudioWriter::AudioWriter(const OutputTarget& target, int container, const AudioReader& like)
    : path(target.path), temporary(target), metadata(like.Metadata())
{
    const bool wav = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
    const bool mayBecomeRf64 = wav && WavBecomesRf64(like.Channels(), like.Frames());
    SF_INFO info{};
    info.samplerate = like.SampleRate();
    info.channels = like.Channels();
    info.format = (mayBecomeRf64 ? SF_FORMAT_RF64 : container) | SF_FORMAT_PCM_16;
    // The descriptor stays the temporary file's, which flushes it before the rename.
    file = sf_open_fd(temporary.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
        throw HostError("cannot write " + path + ": " + sf_strerror(nullptr));
    if (mayBecomeRf64)
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    lost = metadata.WriteTo(file);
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
    char magic[4] = {};
    rf64 = pread(temporary.Descriptor(), magic, sizeof magic, 0) == sizeof magic &&
           std::memcmp(magic, "RF64", sizeof magic) == 0;
    temporary.ReplaceTarget();
}
