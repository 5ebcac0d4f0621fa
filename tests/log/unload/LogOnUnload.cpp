// A small library holding its own logger, for the tests that unload it with rows queued.
#include "UnloadRecord.h"
#include "log/VornSingletonLoudnessLogger.h"

extern "C" __attribute__((visibility("default"))) void
plenioTestQueueRow(const char* folder, const char* fileName, const char* entryName)
{
    VornSingletonLoudnessLogger::getInstance().addEntry(unloadRecord(), fileName, folder, entryName,
                                                        0);
}

extern "C" __attribute__((visibility("default"))) void plenioTestFlush()
{
    VornSingletonLoudnessLogger::getInstance().writePendingEntries();
}
