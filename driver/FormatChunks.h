#pragma once

#include <cstdint>

// The format chunks exchanged in InfoBuffer data: an 8-byte header (tag, payloadSize) followed
// by the payload. Tags are four-character constants, first character most significant.
struct FormatChunkHeader
{
    uint32_t tag;
    uint32_t payloadSize;
};
static_assert(sizeof(FormatChunkHeader) == 8, "chunk header layout");

constexpr uint32_t kVideoTag = 0x56494445; // 'VIDE'
constexpr uint32_t kPcmTag = 0x4C50434D;   // 'LPCM'

// 'VIDE' payload: the host's video format. Only the frame rate fields are read.
struct VideoFormat
{
    uint8_t reserved0[20];
    uint32_t frameRateNumerator;
    uint32_t frameRateDenominator;
    int32_t field28; // 3 in our proposal; meaning is the host's
    int32_t field32; // -1 in our proposal; meaning is the host's
    uint8_t reserved36[28];
};
static_assert(sizeof(VideoFormat) == 64, "VIDE payload layout");

// 'LPCM' payload: the PCM format of the job. Samples always cross as 16-bit PCM units.
struct LpcmFormat
{
    int32_t field0;       // 0 in our proposal
    int32_t sampleRate;   // Hz
    int32_t channelCount; // channels in every unit of the job
    int32_t bitsPerSample;
    int32_t field16; // 2 in our proposal
    uint8_t reserved20[20];
};
static_assert(sizeof(LpcmFormat) == 40, "LPCM payload layout");
