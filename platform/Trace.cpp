#include "platform/Trace.h"

void Trace(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}
