#pragma once

#include <cstdint>
#include <string>

// A one-line progress display on stderr, shown only when stderr is a terminal.
class Progress
{
public:
    Progress();
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // done of total frames of the named pass; a total of 0 or less shows frames only.
    void Show(const std::string& pass, int64_t done, int64_t total);

    // Removes the line.
    void Clear();

private:
    bool enabled;
    std::string shown;
};
