#include "platform/Trace.h"

#include <cstdlib>

namespace
{

// Read on every line, so that a process can turn tracing on and off while it runs.
bool TracingOn()
{
    const char* value = std::getenv("PLENIO_TRACE");
    return value != nullptr && *value != '\0';
}

} // namespace

void Trace(const juce::String& line)
{
    if (TracingOn())
        juce::Logger::writeToLog(line);
}
