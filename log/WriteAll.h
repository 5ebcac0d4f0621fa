#pragma once

#include <cstddef>

// Writes size bytes to an open file, going on after interrupted and partial writes. False
// when a write fails (a full disk, for example); some of the bytes may then be written.
bool WriteAll(int descriptor, const char* bytes, size_t size);
