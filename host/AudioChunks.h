#pragma once

#include <sndfile.h>

#include <cstddef>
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

    // Adds them to an output before its first frame, each while its bytes fit in room (the
    // header's bytes left, lessened by those added). Returns, for the user, those the output
    // does not carry ("the iXML chunk").
    std::vector<std::string> WriteTo(SNDFILE* file, size_t& room) const;

    // What a chunk of size bytes takes in a header libsndfile writes, padding included.
    static size_t HeaderBytes(size_t size);

private:
    struct Chunk
    {
        std::string id; // four characters
        std::vector<uint8_t> data;
    };

    std::vector<Chunk> chunks;
    std::vector<std::string> tooLarge; // named, not read
};
