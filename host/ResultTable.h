#pragma once

#include "host/JobLog.h"
#include "host/TrackLayout.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Prints a job's log rows (for each pass, one per track) as a table, one line per pass and
// track, columns aligned: pass, track, the track's channels in the file, format, integrated
// loudness, the gain of the processing pass (processed minus analysed integrated loudness),
// loudness range, maximum true peak, maximum short-term and momentary loudness, each maximum
// with its time code. A value that was never measured (the -70 every result starts from) is
// printed as "–".
void PrintResultTable(std::ostream& out, const std::vector<LogRow>& rows,
                      const std::vector<Track>& tracks);

// A level of a row, or none when it was never measured.
std::optional<double> MeasuredLevel(const std::string& text);

// A level or a difference of levels as the log writes it: one decimal ("-23.0").
std::string Decimal(double value);
