/*
 * Turns log rows into aligned table lines: a header, then one line per row, where rows come pass
 * after pass with one row per track, so row r belongs to track r modulo the track count.
 * First-pass rows get an empty gain; each later row's gain is its integrated loudness minus that
 * of the same track's first-pass row. Column widths are counted in characters, a column empty in
 * every row is dropped, and PrintLine pads, aligns and joins cells with two spaces.
 */
#include "host/ResultTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr size_t kColumns = 13;
using Line = std::array<std::string, kColumns>;

const Line kHeader = {"Pass",
                      "Track",
                      "Channels",
                      "Format",
                      "Integrated LUFS",
                      "Gain dB",
                      "Range LU",
                      "True peak dBTP",
                      "at",
                      "Max short-term LUFS",
                      "at",
                      "Max momentary LUFS",
                      "at"};

// Numbers read best aligned to the right, names to the left.
constexpr std::array<bool, kColumns> kRightAligned = {false, true,  false, false, true, true, true,
                                                      true,  false, true,  false, true, false};

const char kNotMeasured[] = "\u2013";

// A level of -70 or less shows as the dash, and TimeOf hides its time the same way, so an
// unmeasured maximum never shows a time.
std::string Level(const std::string& text)
{
    return MeasuredLevel(text) ? text : kNotMeasured;
}

std::string TimeOf(const std::string& level, const std::string& time)
{
    return MeasuredLevel(level) ? time : kNotMeasured;
}

// The gain a processing row shows against the analysis row of its track.
std::string Gain(const LogRow& analysis, const LogRow& process)
{
    const std::optional<double> before = MeasuredLevel(analysis.integrated);
    const std::optional<double> after = MeasuredLevel(process.integrated);
    if (!before || !after)
        return kNotMeasured;
    char text[32];
    // An analysed -30.0 and a processed -23.0 give "+7.0"; the sign is always written.
    std::snprintf(text, sizeof text, "%+.1f", *after - *before);
    return text;
}

Line LineOf(const LogRow& row, const Track& track, int number, const std::string& gain)
{
    return {row.pass,
            std::to_string(number),
            ChannelRange(track.firstChannel, track.LastChannel()),
            row.channelsFormat,
            Level(row.integrated),
            gain,
            Level(row.range),
            Level(row.truePeak),
            TimeOf(row.truePeak, row.truePeakTime),
            Level(row.shortTerm),
            TimeOf(row.shortTerm, row.shortTermTime),
            Level(row.momentary),
            TimeOf(row.momentary, row.momentaryTime)};
}

// Characters, not bytes: "–" takes three bytes of UTF-8 and one place on a terminal.
size_t Width(const std::string& text)
{
    // Every byte except a UTF-8 continuation byte (10xxxxxx) counts as one character.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(),
                      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void PrintLine(std::ostream& out, const Line& line, const std::array<size_t, kColumns>& widths)
{
    std::string text;
    for (size_t c = 0; c < kColumns; ++c)
    {
        if (widths[c] == 0)
            continue;
        // Never negative: each width is the largest Width in its column, header included.
        const std::string padding(widths[c] - Width(line[c]), ' ');
        text += text.empty() ? "" : "  ";
        text += kRightAligned[c] ? padding + line[c] : line[c] + padding;
    }
    // Drops the padding left behind a left-aligned last cell.
    text.erase(text.find_last_not_of(' ') + 1);
    out << text << '\n';
}

} // namespace

std::optional<double> MeasuredLevel(const std::string& text)
{
    // Every result starts from -70 and only a larger value replaces it.
    const double level = std::strtod(text.c_str(), nullptr);
    // A row at -70.0 thus reads as unmeasured, and one at -69.9 as measured.
    if (level <= -70.0)
        return std::nullopt;
    return level;
}

std::string Decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

void PrintResultTable(std::ostream& out, const std::vector<LogRow>& rows,
                      const std::vector<Track>& tracks)
{
    std::vector<Line> lines = {kHeader};
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const size_t t = r % tracks.size();
        // With two tracks, rows 0 and 1 are the first pass and get no gain; row 3 is track 2 of
        // the next pass and is compared with row 1.
        const std::string gain = r < tracks.size() ? "" : Gain(rows[t], rows[r]);
        lines.push_back(LineOf(rows[r], tracks[t], static_cast<int>(t) + 1, gain));
    }

    // A column without values (the gain of an analysis alone) is left out.
    std::array<size_t, kColumns> widths{};
    for (size_t c = 0; c < kColumns; ++c)
        if (std::any_of(lines.begin() + 1, lines.end(),
                        [c](const Line& l) { return !l[c].empty(); }))
            for (const Line& line : lines)
                widths[c] = std::max(widths[c], Width(line[c]));
    for (const Line& line : lines)
        PrintLine(out, line, widths);
}
