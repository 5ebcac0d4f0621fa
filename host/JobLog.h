#pragma once

#include "host/JobParameters.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One row of the loudness log: a track's results for one pass, the levels and time codes as
// the log writes them.
struct LogRow
{
    std::string name;
    std::string pass;
    int firstChannel = 0;
    int lastChannel = 0;
    std::string channelsFormat;
    std::string integrated;   // LUFS
    std::string range;        // LU
    std::string truePeak;     // dBTP
    std::string truePeakTime; // hh:mm:ss:ff, or hh:mm:ss:mmm without a frame rate
    std::string shortTerm;    // LUFS
    std::string shortTermTime;
    std::string momentary; // LUFS
    std::string momentaryTime;
};

// A row's fields from its text: the last twelve comma-separated fields are the results, and
// everything before them the name (which may hold commas). None for a line that is no row.
std::optional<LogRow> ParseLogRow(const std::string& line);

// The rows of the last job named entryName in a log's text: for each pass name in order, one
// row per track, the pass's first track starting at channel 0. Empty unless all are there.
std::vector<LogRow> FindJobRows(const std::string& logText, const std::string& entryName,
                                const std::vector<std::string>& passNames);

// The log file the plug-in writes a row with these settings to at the given time:
// <folder>/<file name>.csv, the folder by default Documents/PlenioLogs, the file name by
// default Log<day>_<Mon>_<year>; a relative folder counts from the current folder.
juce::File LogFileFor(const LogSettings& settings, juce::Time when);

// Finds a job's rows once the plug-in has written them.
class JobLog
{
public:
    // Notes the state of the log file before the job starts.
    JobLog(const LogSettings& settings, juce::Time jobStart);

    // The file that holds the job's rows and the rows, read after the plug-in is unloaded.
    // Throws HostError when no log file changed during the job or the rows are not there.
    std::pair<juce::File, std::vector<LogRow>>
    ReadRows(const std::vector<std::string>& passNames) const;

private:
    struct Stamp
    {
        bool exists = false;
        uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        bool operator==(const Stamp& other) const
        {
            return exists == other.exists && size == other.size && time == other.time;
        }
    };
    static Stamp StampOf(const juce::File& file);

    std::optional<std::vector<LogRow>> RowsIn(const juce::File& file,
                                              const std::vector<std::string>& passNames) const;

    LogSettings settings;
    juce::Time jobStart;
    juce::File startFile;
    Stamp before;
};
