#pragma once

#include <juce_core/juce_core.h>

// One queued log row with the folder and file name its job asked for. Folder and name are
// kept exactly as given (either may be empty) and resolved only when the row is written,
// so an empty one means the default at the time of writing.
struct LogEntry
{
    juce::String line;     // the row's text, ending in a line feed
    juce::String folder;   // the job's log folder, as given
    juce::String fileName; // the job's log file name without extension, as given
};
