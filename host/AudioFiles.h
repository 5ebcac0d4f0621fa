#pragma once

#include "host/AudioMetadata.h"
#include "host/TemporaryOutput.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// An audio file of any format libsndfile reads, read as interleaved 16-bit frames. Wider integer
// samples are rounded to the nearest 16-bit value (halves to the even one, full scale
// saturating), so that the conversion adds no offset; floating-point samples are taken at full
// scale 1.0, clipped to [-1, 1], scaled by 32767 and rounded (a NaN reads as 0). A pipe can be
// read once. A file read again must be as it was when it was opened and read first.
class AudioReader
{
public:
    // Throws HostError when the file is a folder or cannot be opened or read as audio.
    // readFrom: where to read it when not at path (a pipe's temporary copy); messages name path.
    explicit AudioReader(const std::string& path, const std::string& readFrom = "");
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int SampleRate() const { return info.samplerate; }
    int Channels() const { return info.channels; }
    // -1 when the file does not say (a pipe).
    int64_t Frames() const { return CanReadAgain() ? info.frames : -1; }
    int Format() const { return info.format; }
    bool CanReadAgain() const { return info.seekable != 0; }
    const AudioMetadata& Metadata() const { return metadata; }

    // The input's samples when they are wider than 16 bits ("24-bit integer", "32-bit
    // floating-point"), else empty.
    std::string WiderSamples() const;

    // The samples read since the last rewind that lay beyond full scale: those the conversion
    // to 16 bits clipped.
    int64_t SamplesClipped() const { return clipped; }

    // The samples read since the last rewind that were no number (NaN), read as 0.
    int64_t SamplesNotNumbers() const { return notNumbers; }

    // The frames read since the last rewind, and those the file's header promises: -1 for a
    // pipe, which cannot be measured against its header. A file cut short holds fewer than
    // promised (libsndfile reads what is there).
    int64_t FramesRead() const { return framesRead; }
    int64_t FramesPromised() const { return promised; }

    // Reads up to frames frames into interleaved, which holds frames * Channels() samples.
    // Returns the frames read: fewer at the end of the file, 0 after it.
    int64_t Read(int16_t* interleaved, int64_t frames);

    // Back to the first frame. Throws HostError when the file cannot be read again, or when it
    // changed since it was opened: another size or modification time.
    void Rewind();

    // Throws HostError when the file changed since it was opened, or when the frames read since
    // the last rewind are not those read before it: the second reading was not what the first
    // one measured.
    void CheckReadAsBefore() const;

private:
    int64_t ReadWider(int16_t* interleaved, int64_t frames);
    int64_t ReadFloatingPoint(int16_t* interleaved, int64_t frames);
    void CheckUnchanged() const;

    std::string path;
    SF_INFO info{};
    SNDFILE* file = nullptr;
    int descriptor = -1; // file's, which closes it
    struct stat opened
    {
    };                          // the file as it was opened
    bool floatingPoint = false; // read as float, since libsndfile would not scale it to 16 bits
    bool wider = false;         // read as 32-bit integers, to be rounded
    std::vector<float> floats;
    std::vector<int32_t> integers;
    int64_t readBefore = -1; // the frames read before the last rewind
    int64_t clipped = 0;
    int64_t notNumbers = 0;
    int64_t framesRead = 0;
    int64_t promised = -1;
    AudioMetadata metadata;
};

// A 16-bit PCM audio file at an input's rate and channel count, with its metadata where the
// container holds it. It is written to a temporary file beside its target and takes the
// target's place (and its permission bits) only in Commit, so a job that fails or is
// interrupted leaves nothing behind.
class AudioWriter
{
public:
    // container: a libsndfile major format (OutputContainer). Throws HostError when the
    // temporary file cannot be made.
    AudioWriter(const OutputTarget& target, int container, const AudioReader& like);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // What of the input's metadata the container could not keep, for the user.
    const std::vector<std::string>& MetadataLost() const { return lost; }

    // Appends frames interleaved frames. Throws HostError when they cannot be written.
    void Write(const int16_t* interleaved, int64_t frames);

    // Finishes the file and moves it to its target, on the disk. Throws HostError when that
    // fails.
    void Commit();

    // Whether the committed file is RF64: a WAV output whose sizes pass 4 GiB.
    bool WrittenAsRf64() const { return rf64; }

private:
    std::string path;
    TemporaryOutput temporary;
    SNDFILE* file = nullptr;
    std::vector<std::string> lost;
    AudioMetadata metadata; // mends the header once libsndfile has closed it
    bool rf64 = false;
};
