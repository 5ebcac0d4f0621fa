#pragma once

#include <juce_core/juce_core.h>

// Writes one diagnostic line through the framework's default logger, which with no logger
// installed is standard error. The lines are meant for a debugger, where the original platform
// sends them and no user sees them, so they are written only while the environment variable
// PLENIO_TRACE holds a non-empty value.
void Trace(const juce::String& line);
