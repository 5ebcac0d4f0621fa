#pragma once

#include "log/LogRecord.h"

// The record of every row that the unloadable library's logger queues.
inline LogRecord unloadRecord()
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
    return record;
}
