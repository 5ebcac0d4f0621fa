#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

// The file that a job's output replaces or makes: a regular file or a new name, never a
// device, a FIFO, a socket or a folder, and never the input. A symbolic link is followed, so
// that its target receives the audio and the link stays a link.
struct OutputTarget
{
    std::string path;           // the output's path, symbolic links followed
    std::optional<mode_t> mode; // the permission bits of the file it replaces, if any
    uid_t owner = uid_t(-1);    // the owner and group of the file it replaces, if any
    gid_t group = gid_t(-1);
};

// The folder that holds path: "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& path);

// Throws HostError when the output names no regular file or new name, names the input (the
// same file on the same device, by whatever path), or names a file this user may not replace:
// one it may not write, or another user's file in a sticky folder.
OutputTarget ChooseOutputTarget(const std::string& output, const std::string& input);
