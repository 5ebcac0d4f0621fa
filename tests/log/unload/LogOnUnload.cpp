// A small library holding its own logger, for the test that unloads it with rows queued.
#include "log/VornSingletonLoudnessLogger.h"

extern "C" __attribute__((visibility("default"))) void
plenioTestQueueRow(const char* folder, const char* fileName, const char* entryName)
{
    LogRecord record;
    record.passName = "Process";
    record.firstChannel = 0;
    record.lastChannel = 5;
    record.integrated = -23.0f;
    record.loudnessRange = 5.0f;
    record.maxTruePeak = -1.0f;
    record.maxShortTerm = -18.0f;
    record.maxMomentary = -15.0f;
    VornSingletonLoudnessLogger::getInstance().addEntry(record, fileName, folder, entryName, 0);
}
