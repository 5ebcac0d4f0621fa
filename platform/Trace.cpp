/*
 * Logs only when PLENIO_TRACE is non-empty; a function-local static reads the variable once, at
 * the first call.
 */
#include "platform/Trace.h"

#include <cstdlib>

namespace
{

bool TracingAsked()
{
    const char* value = std::getenv("PLENIO_TRACE");
    return value != nullptr && *value != '\0';
}

} // namespace

void Trace(const juce::String& line)
{
    static const bool tracing = TracingAsked();
    if (tracing)
        juce::Logger::writeToLog(line);
}
