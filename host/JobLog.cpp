#include "host/JobLog.h"

#include "host/HostError.h"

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
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size())
    {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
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

// How long to wait for rows after the unload: the writer flushes at the unload, and in any
// case within its 5 s period should the library have stayed loaded.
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
    std::vector<LogRow> rows;
    for (const std::string& line : Lines(logText))
        if (std::optional<LogRow> row = ParseLogRow(line); row && row->name == entryName)
            rows.push_back(*row);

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
    juce::String folder = juce::String::fromUTF8(settings.folder.c_str());
    if (folder.isEmpty())
        folder =
            juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName() +
            "/PlenioLogs/";
    else if (!folder.endsWith("/"))
        folder << "/";
    const juce::String name = settings.fileName.empty()
                                  ? "Log" + juce::String(when.getDayOfMonth()) + "_" +
                                        when.getMonthName(true) + "_" + juce::String(when.getYear())
                                  : juce::String::fromUTF8(settings.fileName.c_str());
    const juce::String path = folder + name + ".csv";
    if (juce::File::isAbsolutePath(path))
        return juce::File(path);
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

JobLog::JobLog(const LogSettings& settings, juce::Time jobStart)
    : settings(settings), jobStart(jobStart), startFile(LogFileFor(settings, jobStart)),
      before(StampOf(startFile))
{
}

std::pair<juce::File, std::vector<LogRow>>
JobLog::ReadRows(const std::vector<std::string>& passNames) const
{
    // A default file name carries the date of writing, which may follow the job's start.
    const auto deadline = std::chrono::steady_clock::now() + kRowWait;
    for (;;)
    {
        for (const juce::File& file :
             {LogFileFor(settings, juce::Time::getCurrentTime()), startFile})
            if (const auto rows = RowsIn(file, passNames))
                return {file, *rows};
        if (std::chrono::steady_clock::now() > deadline)
            throw HostError("the job's rows are not in " +
                            startFile.getFullPathName().toStdString());
        std::this_thread::sleep_for(kRowPoll);
    }
}

JobLog::Stamp JobLog::StampOf(const juce::File& file)
{
    const std::filesystem::path path(file.getFullPathName().toStdString());
    std::error_code error;
    Stamp stamp;
    stamp.exists = std::filesystem::is_regular_file(path, error);
    if (stamp.exists)
    {
        stamp.size = std::filesystem::file_size(path, error);
        stamp.time = std::filesystem::last_write_time(path, error);
    }
    return stamp;
}

// The job's rows when the file holds them and changed since the job started (so rows of an
// earlier job of the same name do not count).
std::optional<std::vector<LogRow>> JobLog::RowsIn(const juce::File& file,
                                                  const std::vector<std::string>& passNames) const
{
    const Stamp now = StampOf(file);
    if (!now.exists || (file == startFile && now == before))
        return std::nullopt;
    std::vector<LogRow> rows =
        FindJobRows(file.loadFileAsString().toStdString(), settings.entryName, passNames);
    if (rows.empty())
        return std::nullopt;
    return rows;
}
