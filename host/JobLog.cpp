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

// The fields of a CSV line (RFC 4180): a field that starts with a double quote runs to the quote
// that closes it, and two quotes in it stand for one. None when a quoted field is not closed or
// runs on after its closing quote.
std::optional<std::vector<std::string>> CsvFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type at = 0;
    for (;;)
    {
        std::string field;
        if (at < line.size() && line[at] == '"')
        {
            for (++at; at < line.size(); ++at)
            {
                if (line[at] == '"' && line.compare(at, 2, "\"\"") != 0)
                    break;
                if (line[at] == '"')
                    ++at; // the first of two quotes
                field += line[at];
            }
            if (at == line.size() || (++at < line.size() && line[at] != ','))
                return std::nullopt;
        }
        else
        {
            const std::string::size_type end = std::min(line.find(',', at), line.size());
            field = line.substr(at, end - at);
            at = end;
        }
        fields.push_back(std::move(field));
        if (at == line.size())
            return fields;
        ++at; // the comma
    }
}

// A row's fields: those of the CSV reading, or, for a row of a writer that did not quote names,
// the last twelve and before them the name, which may hold commas.
std::vector<std::string> RowFields(const std::string& line)
{
    if (std::optional<std::vector<std::string>> fields = CsvFields(line);
        fields && fields->size() == kRowFields)
        return *fields;
    std::vector<std::string> fields = SplitFields(line);
    if (fields.size() > kRowFields)
    {
        const auto nameEnd = fields.end() - static_cast<std::ptrdiff_t>(kRowFields - 1);
        for (auto field = fields.begin() + 1; field != nameEnd; ++field)
            fields[0] += "," + *field;
        fields.erase(fields.begin() + 1, nameEnd);
    }
    return fields;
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

std::string Path(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// The files' paths for a message: "A", or "A and B".
std::string Names(const std::vector<juce::File>& files)
{
    std::string names;
    for (const juce::File& file : files)
        names += (names.empty() ? "" : " and ") + Path(file);
    return names;
}

// How long to wait for rows after the unload when nothing visible keeps them from the log: the
// writer flushes at the unload, and in any case within its 5 s period should the library have
// stayed loaded.
constexpr auto kRowWait = std::chrono::seconds(6);
constexpr auto kRowPoll = std::chrono::milliseconds(100);

} // namespace

std::optional<LogRow> ParseLogRow(const std::string& line)
{
    const std::vector<std::string> fields = RowFields(line);
    if (fields.size() != kRowFields)
        return std::nullopt;
    const std::optional<int> first = ChannelNumber(fields[2]);
    const std::optional<int> last = ChannelNumber(fields[3]);
    if (!first || !last)
        return std::nullopt;

    LogRow row;
    row.name = fields[0];
    row.pass = fields[1];
    row.firstChannel = *first;
    row.lastChannel = *last;
    row.channelsFormat = fields[4];
    row.integrated = fields[5];
    row.range = fields[6];
    row.truePeak = fields[7];
    row.truePeakTime = fields[8];
    row.shortTerm = fields[9];
    row.shortTermTime = fields[10];
    row.momentary = fields[11];
    row.momentaryTime = fields[12];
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
    : settings(settings), start(jobStart), startFile(LogFileFor(settings, jobStart)),
      before(StateOf(startFile))
{
}

JobRows JobLog::ReadRows(const std::vector<std::string>& passNames,
                         const std::vector<Track>& tracks) const
{
    if (startFile == juce::File())
        throw HostError("the loudness log has no folder: this user has no home folder for its "
                        "default folder; choose one with --log-path",
                        kExitLogNotWritten);
    const auto deadline = std::chrono::steady_clock::now() + kRowWait;
    for (;;)
    {
        // The writer chose each row's file by the date it wrote the row, so the rows of a job
        // across midnight lie in the files of the days it spanned, earlier days first.
        const std::vector<juce::File> files = FilesUntil(juce::Time::getCurrentTime());
        std::vector<LogRow> rows;
        std::vector<juce::File> gainers;
        for (const juce::File& file : files)
            for (LogRow& row : RowsNamed(GainedText(file), settings.entryName))
            {
                if (gainers.empty() || gainers.back() != file)
                    gainers.push_back(file);
                rows.push_back(std::move(row));
            }
        if (AreOneJob(rows, passNames, tracks))
            return {gainers.empty() ? startFile : gainers.back(), rows};
        if (rows.size() >= passNames.size() * tracks.size())
            throw HostError(Names(gainers) + " gained rows named '" + settings.entryName +
                                "' of another job during this one, which cannot be told from "
                                "this job's; see the log",
                            kExitRowsUnclear);
        for (const juce::File& file : files)
            if (const std::string reason = WhyLogIsNotWritable(Path(file)); !reason.empty())
                throw HostError("the loudness log " + Path(file) + " cannot be written: " + reason,
                                kExitLogNotWritten);
        if (std::chrono::steady_clock::now() > deadline)
            throw HostError("the job's rows did not arrive in the loudness log " + Names(files),
                            kExitLogNotWritten);
        std::this_thread::sleep_for(kRowPoll);
    }
}

std::vector<juce::File> JobLog::FilesUntil(juce::Time now) const
{
    // Days are at least 23 hours long, so a step of 24 hours never passes over one.
    std::vector<juce::File> files = {startFile};
    for (juce::Time day = start + juce::RelativeTime::days(1); day < now;
         day += juce::RelativeTime::days(1))
        if (const juce::File file = LogFileFor(settings, day); file != files.back())
            files.push_back(file);
    if (const juce::File file = LogFileFor(settings, now); file != files.back())
        files.push_back(file);
    return files;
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
