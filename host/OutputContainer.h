#pragma once

#include <string>

// The container (libsndfile's major format) of a 16-bit PCM output named path, for an input
// of the given format, rate and channel count: the one libsndfile names by the path's
// extension (case aside), the input's own when it shares the extension (so WAVEX stays
// WAVEX). Throws HostError, listing the extensions that would do, when libsndfile writes no
// container of that extension with such audio to a descriptor (the temporary output's).
int OutputContainer(const std::string& path, int inputFormat, int sampleRate, int channels);
