#pragma once

#include "host/JobParameters.h"
#include "host/LogFolderState.h"
#include "host/TrackLayout.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>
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

// A row's fields from its text: thirteen CSV fields, a name that holds a comma or a double quote
// quoted and its quotes doubled (RFC 4180). A row whose name is not quoted (a writer that did not
// quote) has its results in the last twelve comma-separated fields and everything before them as
// the name. None for a line that is no row.
std::optional<LogRow> ParseLogRow(const std::string& line);

// The rows of the last job named entryName in a log's text: for each pass name in order, one
// row per track, the pass's first track starting at channel 0. Empty unless all are there.
std::vector<LogRow> FindJobRows(const std::string& logText, const std::string& entryName,
                                const std::vector<std::string>& passNames);

// The log file the plug-in writes a row with these settings to at the given time, by the log's
// own rule (LogLocation); an empty File when the folder is the default and the user has no
// home.
juce::File LogFileFor(const LogSettings& settings, juce::Time when);

// A job's rows as the host prints them, and the log file that holds them.
struct JobRows
{
    juce::File file; // the one that holds its last rows, when a job across midnight left rows in
                     // the file of each day it spanned
    std::vector<LogRow> rows; // for each pass in order, one row per track in track order
};

// Finds a job's rows once the plug-in has written them. The rows carry no mark of their job
// but its entry name, so the job's rows are those of its name that the log gained during the
// job; the job holds a JobLock from before its first pass until it has read them. The log is
// read under the writers' lock before the job and after it, and what it gained is told from
// the two readings (GainedText), the file's identity and modification time included, so that
// a trim that leaves the same text behind does not hide the job's rows. A default file name
// carries the date of writing, so the rows of a job that runs across midnight lie in the files of
// the days it spanned, each row in the file of the day it was written, and are looked for there.
class JobLog
{
public:
    // Notes the log file before the job's first pass; never blocks, whatever stands there.
    JobLog(const LogSettings& settings, juce::Time jobStart);

    // The job's rows, read after the plug-in is unloaded: the rows of its entry name that the
    // log files of the days it spanned gained during the job, earlier days first, which must be
    // exactly one row per pass and track with the log's channel numbers of the tracks. Throws
    // HostError with kExitLogNotWritten when they did not arrive (saying why, where the host can
    // see it), and with kExitRowsUnclear when the log gained other rows of that name. A reason it
    // can see is said at once: it waits for rows only while nothing visible keeps them from the
    // log.
    JobRows ReadRows(const std::vector<std::string>& passNames,
                     const std::vector<Track>& tracks) const;

    // The log file as named when the job started.
    const juce::File& File() const { return startFile; }

private:
    std::vector<juce::File> FilesUntil(juce::Time now) const;
    std::string GainedText(const juce::File& file) const;

    LogSettings settings;
    juce::Time start;
    juce::File startFile;
    LogFileState before;
};

// The text a log gained from before to after. The plug-in appends rows, and cuts a log that
// grows too long down to its last part, from a line break on; so the gain is the least text
// after which after's start is the end of before. When the log was written meanwhile
// (WrittenBetween), it gained something even where after equals before: a log at its size
// limit, cut by as much as it gained, can look the same when the rows equal rows it held.
std::string_view GainedText(const std::string& before, std::string_view after, bool written);
