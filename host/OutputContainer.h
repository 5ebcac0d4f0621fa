#pragma once

#include <cstdint>
#include <string>

// The container (libsndfile's major format) of a 16-bit PCM output named path, for an input
// of the given format, rate, channel count and length: the one libsndfile names by the path's
// extension (case aside), the input's own when it shares the extension (so WAVEX stays
// WAVEX). Throws HostError, listing the extensions that would do, when libsndfile writes no
// container of that extension with such audio to a descriptor (the temporary output's), and,
// with the reason, when the container's 32-bit sizes cannot count the output's bytes (a WAV
// output that large is written as RF64: WavBecomesRf64).
int OutputContainer(const std::string& path, int inputFormat, int sampleRate, int channels,
                    int64_t frames);

// Whether a WAV output of that many frames would pass the 4 GiB a WAV's sizes count, and is
// written as RF64 (which libsndfile still writes as WAV if it stays under).
bool WavBecomesRf64(int channels, int64_t frames);
