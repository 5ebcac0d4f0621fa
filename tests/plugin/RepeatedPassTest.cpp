#include "tests/plugin/PluginTestSupport.h"

#include "host/JobLog.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Hosts may run a pass again within one sequence, or start a pass again before the one running
// has ended (a cancel or retry). Every pass measures its own audio from its start, and the
// processing passes use the gains of the last analysis that ended.
namespace
{

constexpr int kLayout = 2; // one stereo track

class RepeatedPassTest : public PluginTest
{
protected:
    // Opens an instance with a two-pass job of the entry name and starts its sequence.
    DelayAudio* StartJob(const std::string& entryName)
    {
        DelayAudio* instance = Open();
        EXPECT_EQ(
            X().xSetParameter(instance, ParameterXml(2, kLayout, LogFolder(), entryName).c_str()),
            PLENIO_STATUS_OK);
        NegotiateFormats(X(), instance, kJobRate, 2);
        EXPECT_EQ(X().xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
        return instance;
    }
};

// 4 s of a -34 dBFS tone with a 5 ms section at -2 dBFS, which raised by the gain to -23 LUFS
// passes the ceiling: the processing passes limit it.
Channels Programme()
{
    Channels programme = Tones({0.02, 0.02}, 4 * kJobRate);
    for (std::vector<int16_t>& channel : programme)
        for (size_t i = kJobRate; i < kJobRate + kJobRate / 200; ++i)
            channel[i] = static_cast<int16_t>(channel[i] * 40);
    return programme;
}

// The programme at a gain, each sample rounded to the nearest step and clipped to full scale.
Channels Scaled(const Channels& programme, double gain)
{
    Channels scaled = programme;
    for (std::vector<int16_t>& channel : scaled)
        for (int16_t& sample : channel)
            sample = static_cast<int16_t>(std::clamp(std::lround(sample * gain), -32767L, 32767L));
    return scaled;
}

// What a row reports, as the log writes it.
std::string Figures(const LogRow& row)
{
    return row.pass + " I " + row.integrated + " LRA " + row.range + " TP " + row.truePeak + "@" +
           row.truePeakTime + " ST " + row.shortTerm + "@" + row.shortTermTime + " M " +
           row.momentary + "@" + row.momentaryTime;
}

// Every row of the entry name in the log, in the order written.
std::vector<std::string> RowsOf(const std::string& logText, const std::string& entryName)
{
    std::vector<std::string> rows;
    std::istringstream lines(logText);
    for (std::string line; std::getline(lines, line);)
        if (const std::optional<LogRow> row = ParseLogRow(line); row && row->name == entryName)
            rows.push_back(Figures(*row));
    return rows;
}

// Starts a pass and delivers the programme without fetching or ending: a pass that a host
// then abandons.
void AbandonAfter(const PluginExports& x, DelayAudio* instance, int32_t pass,
                  const Channels& programme)
{
    ASSERT_EQ(x.xStartPassEx(instance, &pass), PLENIO_STATUS_OK);
    int32_t ready = -1;
    ASSERT_EQ(x.xDeliverPcmUnit(instance, 0, CountedPcmUnit(programme), &ready), PLENIO_STATUS_OK);
}

// 0,1 and 0,1,1 and 0,1,0,1 on the same audio: every analysis row reads as the first, every
// processing row as the first, and every processing pass returns the same audio.
TEST_F(RepeatedPassTest, RepeatedPassesReportWhatTheFirstOfTheirKindReports)
{
    const Channels programme = Programme();
    const std::vector<std::vector<int32_t>> orders = {{0, 1}, {0, 1, 1}, {0, 1, 0, 1}};
    std::vector<Channels> processed;
    for (size_t job = 0; job < orders.size(); ++job)
    {
        DelayAudio* instance = StartJob("order" + std::to_string(job));
        for (const int32_t pass : orders[job])
        {
            const PassOutcome outcome = RunPass(X(), instance, pass, programme);
            if (pass == 1)
                processed.push_back(outcome.output);
        }
        ASSERT_EQ(X().xEndSequence(instance), PLENIO_STATUS_OK);
    }
    ASSERT_EQ(processed.size(), 5u);
    for (const Channels& output : processed)
        EXPECT_TRUE(output == processed[0]);

    Unload();
    const std::string log = LogText(LogFolder());
    const std::vector<std::string> first = RowsOf(log, "order0");
    ASSERT_EQ(first.size(), 2u) << log;
    EXPECT_EQ(first[1].rfind("Process", 0), 0u);
    for (size_t job = 0; job < orders.size(); ++job)
    {
        std::vector<std::string> expected;
        for (const int32_t pass : orders[job])
            expected.push_back(first[static_cast<size_t>(pass)]);
        EXPECT_EQ(RowsOf(log, "order" + std::to_string(job)), expected) << job;
    }
}

// A processing pass run again on the programme 40 dB quieter reports that audio, not the
// louder pass before it: its rows read as those of the first processing pass of a job fed the
// quieter programme, and its true peak as a one-pass job reads it over what it returned.
TEST_F(RepeatedPassTest, ARepeatedProcessingPassReportsItsOwnAudio)
{
    const Channels programme = Programme();
    const Channels quieter = Scaled(programme, 0.01);
    DelayAudio* again = StartJob("again");
    RunPass(X(), again, 0, programme);
    RunPass(X(), again, 1, programme);
    const Channels returned = RunPass(X(), again, 1, quieter).output;
    ASSERT_EQ(X().xEndSequence(again), PLENIO_STATUS_OK);

    DelayAudio* first = StartJob("first");
    RunPass(X(), first, 0, programme);
    RunPass(X(), first, 1, quieter);
    ASSERT_EQ(X().xEndSequence(first), PLENIO_STATUS_OK);

    DelayAudio* measure = Open();
    RunJob(X(), measure, ParameterXml(1, kLayout, LogFolder(), "measured"), kJobRate, returned, 1);

    Unload();
    const std::string log = LogText(LogFolder());
    const std::vector<std::string> rows = RowsOf(log, "again");
    const std::vector<std::string> expected = RowsOf(log, "first");
    ASSERT_EQ(rows.size(), 3u) << log;
    ASSERT_EQ(expected.size(), 2u) << log;
    EXPECT_NE(rows[2], rows[1]);
    EXPECT_EQ(rows[2], expected[1]);
    const std::vector<std::string> measured = RowsOf(log, "measured");
    ASSERT_EQ(measured.size(), 1u) << log;
    const auto truePeak = [](const std::string& row)
    { return row.substr(row.find(" TP "), row.find(" ST ") - row.find(" TP ")); };
    EXPECT_EQ(truePeak(rows[2]), truePeak(measured[0]));
}

// A pass started again before the one running has ended starts clean: the abandoned pass's
// blocks and unfetched output are dropped and nothing is logged for it. The abandoned passes
// are fed louder audio, so that anything of theirs would show in the rows or the output.
// A processing pass cannot replace a running analysis, whose gains are not decided: it is
// refused, and the analysis goes on.
TEST_F(RepeatedPassTest, APassStartedAgainStartsClean)
{
    const Channels programme = Programme();
    const Channels loud = Slice(Scaled(programme, 10.0), kJobRate, 1000);

    DelayAudio* clean = StartJob("clean");
    RunPass(X(), clean, 0, programme);
    const Channels expected = RunPass(X(), clean, 1, programme).output;

    DelayAudio* analysisAgain = StartJob("analysisAgain");
    AbandonAfter(X(), analysisAgain, 0, loud);
    RunPass(X(), analysisAgain, 0, programme);
    EXPECT_TRUE(RunPass(X(), analysisAgain, 1, programme).output == expected);

    DelayAudio* processingAgain = StartJob("processingAgain");
    RunPass(X(), processingAgain, 0, programme);
    AbandonAfter(X(), processingAgain, 1, loud);
    EXPECT_TRUE(RunPass(X(), processingAgain, 1, programme).output == expected);

    DelayAudio* refused = StartJob("refused");
    const Channels head = Slice(programme, 0, kJobRate);
    const Channels tail = Slice(programme, kJobRate, programme[0].size() - kJobRate);
    AbandonAfter(X(), refused, 0, head);
    const int32_t processing = 1;
    EXPECT_EQ(X().xStartPassEx(refused, &processing), PLENIO_STATUS_FAILED);
    int32_t ready = -1;
    ASSERT_EQ(X().xDeliverPcmUnit(refused, 0, CountedPcmUnit(tail), &ready), PLENIO_STATUS_OK);
    ASSERT_EQ(X().xEndPass(refused), PLENIO_STATUS_OK);
    EXPECT_TRUE(RunPass(X(), refused, 1, programme).output == expected);

    Unload();
    const std::string log = LogText(LogFolder());
    const std::vector<std::string> rows = RowsOf(log, "clean");
    ASSERT_EQ(rows.size(), 2u) << log;
    for (const char* job : {"analysisAgain", "processingAgain", "refused"})
        EXPECT_EQ(RowsOf(log, job), rows) << job;
}

} // namespace
