#pragma once

#include <stdexcept>

// A failure the host reports to its user: the message is printed on stderr as it is, and the
// program exits with a non-zero status.
class HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
