#pragma once

#include <string>

// An input that comes through a pipe, read whole into an unnamed temporary file before the job,
// so that the job reads a file: libsndfile reads some containers wrongly from a pipe (RF64,
// CAF, FLAC), a pipe cannot tell how many frames its header promised, and it cannot be read a
// second time to process what was measured. The file lies in $TMPDIR (or /tmp) and has no
// name there, so nothing is left behind however the program ends.
class InputSpool
{
public:
    // path: the input as the user named it. Reads it into the temporary file when it is a pipe
    // (a FIFO, such as /dev/stdin fed by a shell pipe). Throws HostError when it cannot.
    explicit InputSpool(const std::string& path);
    ~InputSpool();
    InputSpool(const InputSpool&) = delete;
    InputSpool& operator=(const InputSpool&) = delete;

    // The path that reads the input: the temporary file's, or empty when the input is not a
    // pipe and is read where it is.
    const std::string& Path() const { return spooled; }

private:
    int descriptor = -1;
    std::string spooled;
};
