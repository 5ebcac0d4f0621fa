#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Whole reads and writes of an open file, going on after interrupted and partial calls.

// Writes size bytes. False when a write fails (a full disk, for example); some of the bytes
// may then be written.
bool WriteAll(int descriptor, const char* bytes, size_t size);

// The bytes of the file from offset to its end (as far as they could be read), leaving the
// file's position as it was.
std::string ReadFrom(int descriptor, int64_t offset);
