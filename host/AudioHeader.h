#pragma once

#include <cstdint>
#include <optional>

// The headers of WAV (RIFF and RF64) and AIFF files, read and mended through a descriptor
// apart from libsndfile: libsndfile quietly trims a header that promises more audio than the
// file holds to what it holds, and writes every broadcast-WAV description as version 2.

// The frames the header of a WAV or AIFF file promises, for samples of the given libsndfile
// format (a WAV's data size counts frames only for samples of one frame per block: PCM,
// floating point, A-law and u-law). None for other files, for a size left at 0 or 0xFFFFFFFF
// by a writer that could not go back to fill it in, and for a header that cannot be read.
std::optional<int64_t> DeclaredFrames(int descriptor, int format);

// Marks the bext chunk of a finished WAV or RF64 file as version 1, whose loudness fields are
// reserved bytes (libsndfile leaves them 0). Does nothing to a file without one; returns false
// when the file could not be rewritten.
bool MarkBroadcastVersion1(int descriptor);

// Sets the channel mask of a finished WAVE_FORMAT_EXTENSIBLE file to 0: its channels not named.
// Does nothing to other files; returns false when the file could not be rewritten.
bool ClearChannelMask(int descriptor);
