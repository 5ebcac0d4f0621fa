#include "host/JobLog.h"

#include "host/HostError.h"
#include "log/LogLocation.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{

constexpr size_t kRowFields = 13;

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

std::optional<int> ChannelNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

// Rows end in LF CR LF, banner lines in CR LF: every line without its line break.
std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string_view::size_type start = 0;
    while (start < text.size())
    {
        std::string_view::size_type end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The rows of one pass that end just before end: back to and including the row of channel 0.
// Returns its first index, or end when they are not all there.
size_t PassStart(const std::vector<LogRow>& rows, size_t end, const std::string& pass)
{
    size_t begin = end;
    while (begin > 0 && rows[begin - 1].pass == pass)
    {
        --begin;
        if (rows[begin].firstChannel == 0)
            return begin;
    }
    return end;
}

std::vector<LogRow> RowsNamed(std::string_view text, const std::string& name)
{
    std::vector<LogRow> rows;
    for (const std::string& line : Lines(text))
        if (std::optional<LogRow> row = ParseLogRow(line); row && row->name == name)
            rows.push_back(*row);
    return rows;
}

bool HoldsRow(std::string_view text)
{
    const std::vector<std::string> lines = Lines(text);
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return ParseLogRow(line).has_value(); });
}

// True when the rows are one job's: for each pass in order, one row per track, numbered as the
// log numbers channels, over the tracks' channels from 0.
bool AreOneJob(const std::vector<LogRow>& rows, const std::vector<std::string>& passNames,
               const std::vector<Track>& tracks)
{
    if (rows.size() != passNames.size() * tracks.size())
        return false;
    auto row = rows.begin();
    for (const std::string& pass : passNames)
    {
        int channel = 0;
        for (const Track& track : tracks)
        {
            if (row->pass != pass || row->firstChannel != channel ||
                row->lastChannel != channel + track.channels - 1)
                return false;
            channel += track.channels;
            ++row;
        }
    }
    return true;
}

juce::String FromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

LogFileState StateOf(const juce::File& file)
{
    return file == juce::File() ? LogFileState()
                                : ReadLogFile(file.getFullPathName().toStdString());
}

// How long to wait for rows after the unload when nothing visible keeps them from the log: the
// writer flushes at the unload, and in any case within its 5 s period should the library have
// stayed loaded.
constexpr auto kRowWait = std::chrono::seconds(6);
constexpr auto kRowPoll = std::chrono::milliseconds(100);

} // namespace

std::optional<LogRow> ParseLogRow(const std::string& line)
{
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() < kRowFields)
        return std::nullopt;
    const size_t n = fields.size() - (kRowFields - 1); // fields of the name
    const std::optional<int> first = ChannelNumber(fields[n + 1]);
    const std::optional<int> last = ChannelNumber(fields[n + 2]);
    if (!first || !last)
        return std::nullopt;

    LogRow row;
    row.name = fields[0];
    for (size_t i = 1; i < n; ++i)
        row.name += "," + fields[i];
    row.pass = fields[n];
    row.firstChannel = *first;
    row.lastChannel = *last;
    row.channelsFormat = fields[n + 3];
    row.integrated = fields[n + 4];
    row.range = fields[n + 5];
    row.truePeak = fields[n + 6];
    row.truePeakTime = fields[n + 7];
    row.shortTerm = fields[n + 8];
    row.shortTermTime = fields[n + 9];
    row.momentary = fields[n + 10];
    row.momentaryTime = fields[n + 11];
    return row;
}

std::vector<LogRow> FindJobRows(const std::string& logText, const std::string& entryName,
                                const std::vector<std::string>& passNames)
{
    const std::vector<LogRow> rows = RowsNamed(logText, entryName);
    size_t begin = rows.size();
    for (auto pass = passNames.rbegin(); pass != passNames.rend(); ++pass)
    {
        const size_t end = begin;
        begin = PassStart(rows, end, *pass);
        if (begin == end)
            return {};
    }
    return std::vector<LogRow>(rows.begin() + static_cast<std::ptrdiff_t>(begin), rows.end());
}

juce::File LogFileFor(const LogSettings& settings, juce::Time when)
{
    return logFileFor(FromUtf8(settings.folder), FromUtf8(settings.fileName), when);
}

JobLog::JobLog(const LogSettings& settings, juce::Time jobStart)
    : settings(settings), startFile(LogFileFor(settings, jobStart)), before(StateOf(startFile))
{
}

JobRows JobLog::ReadRows(const std::vector<std::string>& passNames,
                         const std::vector<Track>& tracks) const
{
    if (startFile == juce::File())
        throw HostError("the loudness log has no folder: this user has no home folder for its "
                        "default folder; choose one with --log-path",
                        kExitLogNotWritten);
    const std::string log = startFile.getFullPathName().toStdString();
    const auto deadline = std::chrono::steady_clock::now() + kRowWait;
    for (;;)
    {
        // A default file name carries the date of writing, which may follow the job's start.
        std::vector<juce::File> files = {startFile};
        if (const juce::File now = LogFileFor(settings, juce::Time::getCurrentTime());
            now != startFile)
            files.push_back(now);
        for (const juce::File& file : files)
        {
            const std::vector<LogRow> rows = RowsNamed(GainedText(file), settings.entryName);
            if (AreOneJob(rows, passNames, tracks))
                return {file, rows};
            if (rows.size() >= passNames.size() * tracks.size())
                throw HostError(file.getFullPathName().toStdString() + " gained rows named '" +
                                    settings.entryName +
                                    "' of another job during this one, which cannot be told "
                                    "from this job's; see the log",
                                kExitRowsUnclear);
        }
        if (const std::string reason = WhyLogIsNotWritable(log); !reason.empty())
            throw HostError("the loudness log " + log + " cannot be written: " + reason,
                            kExitLogNotWritten);
        if (std::chrono::steady_clock::now() > deadline)
            throw HostError("the job's rows did not arrive in the loudness log " + log,
                            kExitLogNotWritten);
        std::this_thread::sleep_for(kRowPoll);
    }
}

std::string JobLog::GainedText(const juce::File& file) const
{
    const LogFileState after = StateOf(file);
    // A file other than the one of the job's start did not exist when it started.
    if (file != startFile)
        return after.text;
    return std::string(::GainedText(before.text, after.text, WrittenBetween(before, after)));
}

std::string_view GainedText(const std::string& before, std::string_view after, bool written)
{
    if (after.substr(0, before.size()) == before && (!written || after.size() > before.size()))
        return after.substr(before.size());
    // A trim cut the log's head: after continues the end of before from a line break on, the
    // longest end first. When after holds nothing but text that before held, that end must hold
    // a row: the log gained rows equal to rows it held and lost as many, and an end of mere line
    // breaks that happens to begin after is no sign of that.
    const bool onlyOldText = before.size() >= after.size() &&
                             std::string_view(before).substr(before.size() - after.size()) == after;
    for (size_t cut = before.find_first_of("\r\n"); cut != std::string::npos;
         cut = before.find_first_of("\r\n", cut + 1))
    {
        const std::string_view kept = std::string_view(before).substr(cut);
        if (after.substr(0, kept.size()) == kept && (!written || after.size() > kept.size()) &&
            (!onlyOldText || HoldsRow(kept)))
            return after.substr(kept.size());
    }
    // No end of before continues in after: the log started anew, unless it holds old text only.
    return onlyOldText ? std::string_view() : after;
}
