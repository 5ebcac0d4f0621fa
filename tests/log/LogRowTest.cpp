/*
 * Checks the text of one log row as makeRow builds it from a LogRecord, an entry name and a
 * time-code rate: rounding, channel format, time codes, and CSV quoting that a standard reader
 * splits into thirteen fields. Also covers the default entry name taken from the clock, padLeft,
 * IntToStdString under a digit-grouping locale, and a row written through addEntry and
 * writePendingEntries.
 */
#include "LogTestSupport.h"
#include "log/IntToStdString.h"

#include <gtest/gtest.h>

#include <climits>
#include <locale>
#include <string>
#include <vector>

namespace
{

// Fills a LogRecord field by field, in the order the row writes them.
LogRecord record(const char* pass, int first, int last, float integrated, float range,
                 float truePeak, TimeCode truePeakAt, float shortTerm, TimeCode shortTermAt,
                 float momentary, TimeCode momentaryAt)
{
    LogRecord r;
    r.passName = pass;
    r.firstChannel = first;
    r.lastChannel = last;
    r.integrated = integrated;
    r.loudnessRange = range;
    r.maxTruePeak = truePeak;
    r.maxTruePeakTime = truePeakAt;
    r.maxShortTerm = shortTerm;
    r.maxShortTermTime = shortTermAt;
    r.maxMomentary = momentary;
    r.maxMomentaryTime = momentaryAt;
    return r;
}

TEST(LogRow, RecordsBecomeRows)
{
    struct Case
    {
        const char* what;
        LogRecord in;
        // Written first. It is quoted only when it holds a comma or a quote, and each quote inside
        // is doubled.
        const char* name;
        // A rate of 0 writes the sub-second part as 3-digit milliseconds, while 24 or 25 write
        // 2-digit frames. Hours are padded to two digits but never cut, as 123 shows.
        int timeCodeRate;
        const char* row;
    };
    // TimeCode is {subSecond, seconds, minutes, hours}.
    const Case cases[] = {
        {"stereo at 25 fps, -23.04 written -23.0",
         record("Analysis", 0, 1, -23.04f, 6.4f, -1.2f, {12, 2, 1, 0}, -20.3f, {0, 58, 0, 0},
                -17.9f, {5, 59, 0, 0}),
         "Programme A", 25,
         "Programme A,Analysis,0,1,Stereo,-23.0,6.4,-1.2,00:01:02:12,-20.3,00:00:58:00,-17.9,"
         "00:00:59:05\n"},
        {"mono left at -70, milliseconds padded to 3",
         record("Process", 0, 0, -70.0f, 0.0f, -70.0f, {7, 0, 0, 0}, -70.0f, {0, 0, 0, 0}, -70.0f,
                {999, 59, 59, 0}),
         "Silence", 0,
         "Silence,Process,0,0,Mono,-70.0,0.0,-70.0,00:00:00:007,-70.0,00:00:00:000,-70.0,"
         "00:59:59:999\n"},
        {"5.1 with the halves of the rounding and 0.26 written 0.3",
         record("Analysis", 0, 5, -23.45f, 23.45f, 0.25f, {0, 0, 0, 0}, -0.25f, {0, 0, 0, 0}, 0.26f,
                {0, 0, 0, 0}),
         "Surround", 24,
         "Surround,Analysis,0,5,5.1,-23.4,23.5,0.3,00:00:00:00,-0.2,00:00:00:00,0.3,"
         "00:00:00:00\n"},
        {"three channels, 123 hours and frame 7",
         record("Process", 2, 4, -31.0f, 12.0f, -3.0f, {7, 5, 4, 123}, -28.0f, {0, 0, 0, 10},
                -25.0f, {23, 9, 59, 99}),
         "Long", 25,
         "Long,Process,2,4,Unspecified,-31.0,12.0,-3.0,123:04:05:07,-28.0,10:00:00:00,-25.0,"
         "99:59:09:23\n"},
        {"entry name with a comma is quoted",
         record("Analysis", 2, 3, -16.0f, 4.0f, -1.0f, {}, -14.0f, {}, -12.0f, {}), "Show, act 2",
         25,
         "\"Show, act 2\",Analysis,2,3,Stereo,-16.0,4.0,-1.0,00:00:00:00,-14.0,00:00:00:00,-12.0,"
         "00:00:00:00\n"},
        {"entry name with quotes is quoted, its quotes doubled",
         record("Analysis", 0, 0, -16.0f, 4.0f, -1.0f, {}, -14.0f, {}, -12.0f, {}),
         "The \"Best\" take", 0,
         "\"The \"\"Best\"\" take\",Analysis,0,0,Mono,-16.0,4.0,-1.0,00:00:00:000,-14.0,"
         "00:00:00:000,-12.0,00:00:00:000\n"},
        {"other characters are written as they are",
         record("Process", 0, 0, -16.0f, 4.0f, -1.0f, {}, -14.0f, {}, -12.0f, {}),
         "a;b 'c' \\d\u00e9", 0,
         "a;b 'c' \\d\u00e9,Process,0,0,Mono,-16.0,4.0,-1.0,00:00:00:000,-14.0,00:00:00:000,-12.0,"
         "00:00:00:000\n"},
        {"channel numbers at the ends of int",
         record("Analysis", INT_MIN, INT_MAX, -23.0f, 0.0f, 0.0f, {}, -23.0f, {}, -23.0f, {}),
         "Extremes", 25,
         "Extremes,Analysis,-2147483648,2147483647,Unspecified,-23.0,0.0,0.0,00:00:00:00,-23.0,"
         "00:00:00:00,-23.0,00:00:00:00\n"},
        {"last channel before the first",
         record("Analysis", 3, 2, -23.0f, 0.0f, 0.0f, {}, -23.0f, {}, -23.0f, {}), "Back", 0,
         "Back,Analysis,3,2,Unspecified,-23.0,0.0,0.0,00:00:00:000,-23.0,00:00:00:000,-23.0,"
         "00:00:00:000\n"},
    };
    // Channel format follows last - first + 1: 1 is Mono, 2 Stereo, 6 is 5.1, and the other counts
    // here are Unspecified, a reversed range included. Values get one decimal with halves rounded
    // toward positive: 23.45 gives 23.5, -23.45 gives -23.4 and -0.25 gives -0.2.
    for (const Case& c : cases)
        EXPECT_EQ(VornSingletonLoudnessLogger::makeRow(c.in, c.name, c.timeCodeRate), c.row)
            << c.what;
}

// One record as a spreadsheet reads CSV (RFC 4180): a field in double quotes may hold commas,
// and two quotes in it stand for one.
std::vector<std::string> readCsvRecord(const std::string& text)
{
    // Starts with one empty field, so empty text still yields one field, as an empty name must.
    std::vector<std::string> fields(1);
    bool inQuotes = false;
    // Reading stops at the first line break outside quotes; one inside quotes belongs to the
    // field.
    for (size_t i = 0; i < text.size() && (inQuotes || text[i] != '\n'); ++i)
    {
        const char c = text[i];
        // Skips the second quote of a pair, so that pair adds one quote and does not close the
        // field.
        if (c == '"' && inQuotes && i + 1 < text.size() && text[i + 1] == '"')
            fields.back() += text[++i];
        else if (c == '"')
            inQuotes = !inQuotes;
        else if (c == ',' && !inQuotes)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

TEST(LogRow, ACsvReaderFindsThirteenFieldsWhateverTheName)
{
    const LogRecord in =
        record("Analysis", 0, 1, -23.0f, 6.4f, -1.2f, {12, 2, 1, 0}, -20.3f, {}, -17.9f, {});
    // Names made only of commas and quotes are the hard cases: an unescaped quote or an unquoted
    // comma would change the field count or field 0.
    for (const char* name : {"Show, Ep 3.wav", "The \"Best\" take.wav", "\"Both\", here.wav", ",",
                             "\"", "\"\"", "a,\"b\",c", "plain.wav", ""})
    {
        const std::vector<std::string> fields =
            readCsvRecord(VornSingletonLoudnessLogger::makeRow(in, name, 25));
        ASSERT_EQ(fields.size(), 13u) << name;
        EXPECT_EQ(fields[0], name);
        EXPECT_EQ(fields[1], "Analysis") << name;
        // Field 5 is the integrated loudness and field 8 is the true peak's time code, {12, 2, 1,
        // 0} at 25 fps.
        EXPECT_EQ(fields[5], "-23.0") << name;
        EXPECT_EQ(fields[8], "00:01:02:12") << name;
    }
}

TEST(LogRow, DefaultEntryNameUsesTheTwelveHourClock)
{
    struct Case
    {
        int hours, minutes, seconds;
        const char* name;
    };
    // Hours 0 and 12 both show as 12, and 13 shows as 1. Minutes and seconds are not padded, so
    // 00:05:09 gives "JobAt_12:5:9", with no am or pm.
    const Case cases[] = {
        {0, 5, 9, "JobAt_12:5:9"}, {12, 5, 9, "JobAt_12:5:9"},  {13, 0, 0, "JobAt_1:0:0"},
        {15, 7, 9, "JobAt_3:7:9"}, {0, 30, 0, "JobAt_12:30:0"}, {23, 59, 59, "JobAt_11:59:59"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VornSingletonLoudnessLogger::defaultEntryName(
                      PinnedClock::local(2016, 2, 5, c.hours, c.minutes, c.seconds)),
                  c.name);
}

TEST(LogRow, PadLeftNeverShortens)
{
    struct Case
    {
        const char* in;
        unsigned width;
        const char* out;
    };
    // Pads on the left up to width; a longer text stays as it is, and an empty one becomes all
    // fill.
    const Case cases[] = {
        {"7", 2, "07"}, {"7", 3, "007"}, {"12", 2, "12"}, {"123", 2, "123"}, {"", 2, "00"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.in;
        VornSingletonLoudnessLogger::padLeft(text, c.width, '0');
        EXPECT_EQ(text, c.out) << c.in << " to " << c.width;
    }
}

// A numpunct facet that groups digits by three with commas, as a host's locale may.
struct GroupedThousands : std::numpunct<char>
{
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(LogRow, IntToStdStringIsPlainDecimal)
{
    EXPECT_EQ(IntToStdString(0), "0");
    EXPECT_EQ(IntToStdString(-42), "-42");
    EXPECT_EQ(IntToStdString(INT_MIN), "-2147483648");

    // A host's global locale with digit grouping must not reach the CSV.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new GroupedThousands));
    // EXPECT rather than ASSERT, so a failure still reaches the line that restores the previous
    // locale.
    EXPECT_EQ(IntToStdString(1234567), "1234567");
    std::locale::global(previous);
}

TEST(LogRow, EmptyEntryNameTakesTheClockOfTheCaller)
{
    const ScratchFolder folder;
    const PinnedClock clock(PinnedClock::local(2016, 2, 5, 13, 0, 0));
    auto& logger = VornSingletonLoudnessLogger::getInstance();
    // The empty fourth argument is the entry name, so the pinned clock's 13:00:00 names the row
    // "JobAt_1:0:0".
    logger.addEntry(analysisRecord(0, 1), "rows", folder.path(), "", 25);
    logger.writePendingEntries();
    const std::string text = readBytes(folder.child("rows.csv"));
    // In a new file the row follows the banner's last CRLF and the extra CRLF, hence the two
    // breaks before the name.
    EXPECT_NE(text.find("\r\n\r\nJobAt_1:0:0,Analysis,0,1,Stereo,"), std::string::npos) << text;
}

} // namespace
