#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

// An audio file of any format libsndfile reads, read as interleaved 16-bit frames. Integer
// samples of other widths keep their top 16 bits; floating-point samples are taken at full
// scale 1.0, clipped to [-1, 1], scaled by 32767 and rounded.
class AudioReader
{
public:
    // Throws HostError when the file cannot be opened or read as audio.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int SampleRate() const { return info.samplerate; }
    int Channels() const { return info.channels; }
    int64_t Frames() const { return info.frames; }
    int Format() const { return info.format; }

    // Reads up to frames frames into interleaved, which holds frames * Channels() samples.
    // Returns the frames read: fewer at the end of the file, 0 after it.
    int64_t Read(int16_t* interleaved, int64_t frames);

    // Back to the first frame. Throws HostError when the file cannot seek.
    void Rewind();

private:
    std::string path;
    SF_INFO info{};
    SNDFILE* file = nullptr;
    bool floatingPoint = false; // read as float, since libsndfile would not scale it to 16 bits
    std::vector<float> floats;
};

// A 16-bit PCM audio file in the container of a given input, at its rate and channel count.
// It is written to a temporary file beside its path and takes that path only in Commit, so a
// job that fails leaves nothing behind.
class AudioWriter
{
public:
    // Throws HostError when the container cannot hold 16-bit PCM, the path names a folder or
    // the temporary file cannot be made.
    AudioWriter(const std::string& path, const AudioReader& like);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Appends frames interleaved frames. Throws HostError when they cannot be written.
    void Write(const int16_t* interleaved, int64_t frames);

    // Finishes the file and moves it to its path. Throws HostError when that fails.
    void Commit();

private:
    void Discard();

    std::string path;
    std::string temporaryPath;
    SNDFILE* file = nullptr;
};
