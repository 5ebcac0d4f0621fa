#include "host/ResultTable.h"

#include <algorithm>
#include <array>
#include <string>

namespace
{

constexpr size_t kColumns = 12;
using Line = std::array<std::string, kColumns>;

const Line kHeader = {"Pass",
                      "Track",
                      "Channels",
                      "Format",
                      "Integrated LUFS",
                      "Range LU",
                      "True peak dBTP",
                      "at",
                      "Max short-term LUFS",
                      "at",
                      "Max momentary LUFS",
                      "at"};

// Numbers read best aligned to the right, names to the left.
constexpr std::array<bool, kColumns> kRightAligned = {false, true,  false, false, true, true,
                                                      true,  false, true,  false, true, false};

Line LineOf(const LogRow& row, int track)
{
    return {row.pass,
            std::to_string(track),
            std::to_string(row.firstChannel) + "-" + std::to_string(row.lastChannel),
            row.channelsFormat,
            row.integrated,
            row.range,
            row.truePeak,
            row.truePeakTime,
            row.shortTerm,
            row.shortTermTime,
            row.momentary,
            row.momentaryTime};
}

void PrintLine(std::ostream& out, const Line& line, const std::array<size_t, kColumns>& widths)
{
    std::string text;
    for (size_t c = 0; c < kColumns; ++c)
    {
        const std::string padding(widths[c] - line[c].size(), ' ');
        text += c == 0 ? "" : "  ";
        text += kRightAligned[c] ? padding + line[c] : line[c] + padding;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    out << text << '\n';
}

} // namespace

void PrintResultTable(std::ostream& out, const std::vector<LogRow>& rows)
{
    std::vector<Line> lines = {kHeader};
    int track = 0;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        track = r > 0 && rows[r].pass == rows[r - 1].pass ? track + 1 : 1;
        lines.push_back(LineOf(rows[r], track));
    }

    std::array<size_t, kColumns> widths{};
    for (const Line& line : lines)
        for (size_t c = 0; c < kColumns; ++c)
            widths[c] = std::max(widths[c], line[c].size());
    for (const Line& line : lines)
        PrintLine(out, line, widths);
}
