#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The random letters after a unique file's stem.
constexpr size_t kUniqueLetterCount = 6;

// Makes a new file in the open folder folder, named stem and six random letters (as mkstemp's
// XXXXXX, but relative to a folder's descriptor), opened for reading and writing with mode
// (less the umask). A name already taken is drawn again, up to 100 times. Returns the
// descriptor and sets name to the file's name in folder; -1, with errno, when no file could be
// made.
int CreateUniqueFile(int folder, const std::string& stem, mode_t mode, std::string& name);
