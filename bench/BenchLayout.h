#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A channel layout of the benchmark's jobs: the groups' layout codes and, derived from them,
// where each track lies among the input channels.
struct BenchTrack
{
    int firstChannel;
    int channels; // 1, 2 or 6
};

struct BenchLayout
{
    std::string name;
    int channels;               // input channels of the job
    std::vector<int32_t> codes; // one layout code per group of eight channels, 1 to 8
    std::vector<BenchTrack> tracks;

    // The tracks follow from the codes: 1 mono, 2 stereo, 3 2+2, 4 2+2+2, 5 2+2+2+2, 6 5.1,
    // 7 5.1+2, 8 2+5.1, each group starting at a multiple of eight channels.
    static BenchLayout Of(std::string name, int channels, std::vector<int32_t> codes);
};
