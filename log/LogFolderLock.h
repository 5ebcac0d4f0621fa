#pragma once

#include <juce_core/juce_core.h>

// An advisory lock (flock) on a log's folder, held while the object lives. Every writer of the
// loudness log holds it while it writes a row, so that processes that share a log take turns.
// A folder that cannot be opened is not locked, and the row is written all the same.
class LogFolderLock
{
public:
    explicit LogFolderLock(const juce::File& folder);
    ~LogFolderLock();

private:
    int descriptor;

    JUCE_DECLARE_NON_COPYABLE(LogFolderLock)
};
