#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

// The chunks of a WAV file that libsndfile neither turns into records of its own nor writes
// itself: iXML, axml, the LIST adtl chunk that labels the cue points and the like. They are
// copied whole, through libsndfile's chunk API, from a WAV input to a WAV output.
class AudioChunks
{
public:
    // The chunks of an open input; none for an input that is not a WAV file.
    static AudioChunks ReadFrom(SNDFILE* file);

    // Adds them to an output before its first frame. Returns, for the user, those the output
    // does not carry ("the iXML chunk").
    std::vector<std::string> WriteTo(SNDFILE* file) const;

private:
    struct Chunk
    {
        std::string id; // four characters
        std::vector<uint8_t> data;
    };

    std::vector<Chunk> chunks;
    std::vector<std::string> tooLarge; // named, not read
};
