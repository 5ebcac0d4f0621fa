#pragma once

#include <juce_core/juce_core.h>

// Writes one diagnostic line through the framework's default logger, which with no logger
// installed is standard error. The lines are meant for a debugger, where the original platform
// sends them and no user sees them, so they are written only when the environment variable
// PLENIO_TRACE holds a non-empty value. The variable is read once, at the first line: a host
// thread that changes the environment later races with no read of it.
void Trace(const juce::String& line);
