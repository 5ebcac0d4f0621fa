/*
 * Runs each reference case twice, once through PlainJob pass by pass for the expected results and
 * once through the plug-in's exports, and requires identical output samples, track results and log
 * rows. ParameterDocument turns the case's JobSetup into the parameter XML the plug-in reads.
 * RunPlugin drives open, parameters, formats, sequence, each pass, end and close. The results are
 * compared as text so that infinite and NaN values can match. The log goes to a per-case temporary
 * folder and is read back after pending entries are flushed.
 */
#include "driver/DelayAudio.h"
#include "log/VornSingletonLoudnessLogger.h"
#include "tests/reference/PlainJob.h"
#include "tests/reference/ReferenceProgrammes.h"
#include "tests/reliability/InProcessExports.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// The plug-in, called through its exports, against the plain reading of its algorithm
// (PlainJob) on generated programmes: every returned sample, every track result of every pass
// with its position, and every log row must be identical.
namespace
{

// %.9g writes every float so that it reads back to the same bits ("inf" and "nan" included).
std::string ParameterDocument(const ReferenceCase& reference, const std::string& logFolder)
{
    const JobSetup& s = reference.setup;
    // Indexed by group number. The cases use at most four groups.
    const char* groupElements[] = {"firstGroupChannelsFormat", "secondGroupChannelsFormat",
                                   "thirdGroupChannelsFormat", "fourthGroupChannelsFormat"};
    std::string audio =
        Text("<numberOfPasses>%d</numberOfPasses><numberOfGroups>%d</numberOfGroups>", s.passes,
             s.groups);
    for (int g = 0; g < s.groups; ++g)
        audio += Text("<%s>%d</%s>", groupElements[g], s.layoutCodes[static_cast<size_t>(g)],
                      groupElements[g]);
    // The file name and the entry name are both the case name; LoggedRows relies on this to find
    // the file and filter its rows.
    return "<parameter><audio>" + audio + "</audio><normalization>" +
           Text("<normalisationMode>%d</normalisationMode><Loudness>%.9g</Loudness>"
                "<ShortTermLoudness>%.9g</ShortTermLoudness><MaxTP>%.9g</MaxTP>",
                s.normalisationMode, double(s.targetLoudness), double(s.targetShortTermLoudness),
                double(s.targetMaxTruePeak)) +
           "</normalization><logging><logPath>" + logFolder + "</logPath><logFileName>" +
           reference.name + "</logFileName><logEntryName>" + reference.name +
           Text("</logEntryName><frameRate>%d</frameRate></logging></parameter>", s.timeCodeRate);
}

std::string ResultText(const TrackResult& r)
{
    // Positions and values are compared as text, so a NaN matches a NaN, which a floating-point
    // equality check would reject, and %.9g still tells apart any two floats.
    return Text("M %.9g@%d ST %.9g@%d I %.9g LRA %.9g TP %.9g@%d", double(r.maxMomentary),
                r.maxMomentaryPos, double(r.maxShortTerm), r.maxShortTermPos, double(r.integrated),
                double(r.loudnessRange), double(r.maxTruePeak), r.maxTruePeakPos);
}

// Empty when both hold the same samples; otherwise where they first differ, how many differ
// and by how much at most.
std::string FirstDifference(const Channels& actual, const Channels& expected)
{
    // A shape mismatch returns at once, before any frame is indexed.
    if (actual.size() != expected.size())
        return Text("%zu channels, not %zu", actual.size(), expected.size());
    std::string first;
    size_t count = 0;
    int largest = 0;
    for (size_t c = 0; c < actual.size(); ++c)
    {
        if (actual[c].size() != expected[c].size())
            return Text("channel %zu: %zu frames, not %zu", c, actual[c].size(),
                        expected[c].size());
        for (size_t i = 0; i < actual[c].size(); ++i)
        {
            // Both samples promote to int before subtracting, so -32768 against 32767 gives 65535
            // without overflow.
            const int difference = std::abs(actual[c][i] - expected[c][i]);
            if (difference == 0)
                continue;
            // Only the first differing sample is placed. Later ones just add to the count and the
            // maximum.
            if (count++ == 0)
                first =
                    Text("channel %zu frame %zu: %d, not %d", c, i, actual[c][i], expected[c][i]);
            largest = std::max(largest, difference);
        }
    }
    return count == 0 ? "" : first + Text(" (%zu samples differ, by up to %d)", count, largest);
}

// The rows of the job's entry in its log file, without their line ends.
std::vector<std::string> LoggedRows(const std::string& folder, const std::string& name)
{
    // Queued entries are written first. Without this, the file could lack the job's rows when it
    // is read.
    VornSingletonLoudnessLogger::getInstance().writePendingEntries();
    std::ifstream file(folder + "/" + name + ".csv", std::ios::binary);
    std::vector<std::string> rows;
    // Keeps lines that start with the name and a comma, which drops other lines, including entries
    // for other names.
    for (std::string line; std::getline(file, line);)
        if (line.compare(0, name.size() + 1, name + ",") == 0)
            rows.push_back(line);
    return rows;
}

std::vector<std::string> ExpectedRows(const ReferenceCase& reference,
                                      const std::vector<PassResults>& passes)
{
    std::vector<std::string> rows;
    for (const PassResults& pass : passes)
        for (const LogRecord& record : pass.records)
        {
            // Built with the same formatter, name and time-code rate the plug-in's log uses, so
            // the expected row matches byte for byte.
            std::string row = VornSingletonLoudnessLogger::makeRow(record, reference.name,
                                                                   reference.setup.timeCodeRate);
            // Cut at the first line end to match what getline returns. A row without '\n' is kept
            // whole.
            rows.push_back(row.substr(0, row.find('\n')));
        }
    return rows;
}

// The whole job through the plug-in's exports, each pass's track results read where the
// result callbacks write them, after the last unit and before the end of the pass.
std::vector<PassResults> RunPlugin(const ReferenceCase& reference, const Channels& programme,
                                   int trackCount, const std::string& logFolder)
{
    const PluginExports& x = LinkedExports();
    DelayAudio* instance = nullptr;
    // These are EXPECT checks, not ASSERT, so a refused call is reported and the job still runs
    // on.
    EXPECT_EQ(x.xOpen(&instance), PLENIO_STATUS_OK);
    std::vector<PassResults> passes(static_cast<size_t>(reference.setup.passes));
    const std::string document = ParameterDocument(reference, logFolder);
    EXPECT_EQ(x.xSetParameter(instance, document.c_str()), PLENIO_STATUS_OK);
    NegotiateFormats(x, instance, reference.setup.sampleRate, reference.setup.channelCount);
    EXPECT_EQ(x.xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
    for (int32_t pass = 0; pass < reference.setup.passes; ++pass)
    {
        PassResults& results = passes[static_cast<size_t>(pass)];
        // Appends one result per track each time RunPass calls it, after the pass's last unit and
        // before the pass ends.
        const auto readResults = [&]
        {
            for (int t = 0; t < trackCount; ++t)
                results.results.push_back(*instance->ResultOfTrack(t));
        };
        // Only the output is kept from RunPass; the track results come from the callback.
        results.output =
            RunPass(x, instance, pass, programme, reference.unitFrames, readResults).output;
    }
    EXPECT_EQ(x.xEndSequence(instance), PLENIO_STATUS_OK);
    EXPECT_EQ(x.xClose(instance), PLENIO_STATUS_OK);
    return passes;
}

class ReferenceTest : public testing::TestWithParam<ReferenceCase>
{
};

TEST_P(ReferenceTest, PluginReturnsAndReportsWhatThePlainAlgorithmGives)
{
    const ReferenceCase& reference = GetParam();
    const Channels programme = MakeProgramme(reference);

    // One PlainJob instance runs all the passes in order, so the analysis pass's state carries
    // into the processing pass.
    PlainJob plain(reference.setup);
    std::vector<PassResults> expected;
    for (int pass = 0; pass < reference.setup.passes; ++pass)
        expected.push_back(plain.RunPass(pass, programme));
    // Limiting is decided only in a two-pass job. One-pass cases have an empty string and skip
    // this check.
    if (reference.setup.passes == 2)
    {
        std::string limiting;
        for (int t = 0; t < plain.TrackCount(); ++t)
            limiting += plain.Limited(t) ? 'L' : '-';
        EXPECT_EQ(limiting, reference.limiting) << "the programme limits other tracks than meant";
    }

    const TemporaryFolder logFolder;
    const std::vector<PassResults> actual =
        RunPlugin(reference, programme, plain.TrackCount(), logFolder.Path().string());
    for (size_t pass = 0; pass < expected.size(); ++pass)
    {
        SCOPED_TRACE(Text("pass %zu", pass));
        EXPECT_EQ(FirstDifference(actual[pass].output, expected[pass].output), "");
        // ASSERT stops the test before the loop indexes result lists of different sizes.
        ASSERT_EQ(actual[pass].results.size(), expected[pass].results.size());
        for (size_t t = 0; t < expected[pass].results.size(); ++t)
            EXPECT_EQ(ResultText(actual[pass].results[t]), ResultText(expected[pass].results[t]))
                << "track " << t;
    }
    // The rows of all passes, in pass order, must appear in the log exactly once each and in the
    // same order.
    EXPECT_EQ(LoggedRows(logFolder.Path().string(), reference.name),
              ExpectedRows(reference, expected));
}

// Each test instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Programmes, ReferenceTest, testing::ValuesIn(ReferenceCases()),
                         [](const testing::TestParamInfo<ReferenceCase>& info)
                         { return info.param.name; });

} // namespace
