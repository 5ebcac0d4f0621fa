#pragma once

#include <juce_core/juce_core.h>

// Writes one diagnostic line through the framework's default logger: with no logger installed
// it goes to the debugger output, which on Linux is standard error.
void Trace(const juce::String& line);
