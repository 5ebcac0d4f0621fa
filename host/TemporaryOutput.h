#pragma once

#include "host/OutputTarget.h"

#include <string>

// The hidden file beside a job's target that the output is written to (`.NAME.XXXXXX`, with NAME
// shortened where the whole would be longer than the folder allows). It has the permission bits
// of the file it replaces, or the usual ones; it is removed when the job fails or a signal ends
// it, and takes the target's place only in ReplaceTarget.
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
    // the file, when it cannot be flushed or renamed.
    void ReplaceTarget();

private:
    void Remove();
    [[noreturn]] void Fail(int error);

    std::string target;
    std::string path;
    int descriptor = -1;
};
