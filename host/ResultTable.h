#pragma once

#include "host/JobLog.h"

#include <ostream>
#include <vector>

// Prints a job's log rows as a table, one line per pass and track, columns aligned:
// pass, track, channels, format, integrated loudness, loudness range, maximum true peak,
// maximum short-term and momentary loudness, each maximum with its time code.
void PrintResultTable(std::ostream& out, const std::vector<LogRow>& rows);
