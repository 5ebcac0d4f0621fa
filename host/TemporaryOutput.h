#pragma once

#include "host/OutputTarget.h"

#include <string>

// The hidden file beside a job's target that the output is written to (`.NAME.XXXXXX`, with NAME
// shortened where the whole would be longer than the folder allows). It has the permission bits
// of the file it replaces, or the usual ones, and that file's group where the user is a member
// of it and its owner where the process may give it; it is removed when the job fails or a
// signal ends it, and takes the target's place only in ReplaceTarget. It is made, renamed and
// removed through an open descriptor of its folder, so that it never stays behind in a folder
// moved during the job.
//
//     TemporaryOutput temporary(target);
//     write(temporary.Descriptor(), ...);
//     temporary.ReplaceTarget();
class TemporaryOutput
{
public:
    // Throws HostError when the file cannot be made.
    explicit TemporaryOutput(const OutputTarget& target);
    // Removes the file unless it replaced the target.
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // Open for writing until ReplaceTarget; the caller does not close it.
    int Descriptor() const { return descriptor; }

    // Flushes the file to the disk, renames it over the target and flushes the folder, so that
    // a power cut leaves either the old file or the whole new one. From the rename on, a signal
    // that ends the program says that the output is written. Throws HostError, having removed
    // the file, when it cannot be flushed or renamed, or when the target's path no longer leads
    // to the folder it was made in (the folder was moved or replaced during the job).
    void ReplaceTarget();

private:
    void OpenFolder();
    void Create(const OutputTarget& outputTarget);
    void KeepOwnership(const OutputTarget& outputTarget);
    bool FolderInPlace() const;
    void Remove();
    [[noreturn]] void Fail(const std::string& reason);

    std::string target;     // as the user knows it, for messages
    std::string targetName; // in the folder
    int folder = -1;
    bool folderReadable = false; // else opened only to reach its files, and not flushed
    std::string name;            // in the folder, until it replaced the target or was removed
    int descriptor = -1;
};
