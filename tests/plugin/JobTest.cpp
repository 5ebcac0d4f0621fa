/*
 * Runs whole jobs through the loaded plug-in the way a host does: information and parameters,
 * format negotiation, the passes and the end of the sequence. It then reads the rows the plug-in's
 * logger wrote. The two-pass job checks each pass's ready flags, the released records, and the
 * measured and normalised loudness per track. The one-pass job checks that the audio comes back
 * unchanged, bit for bit.
 */
#include "tests/plugin/PluginTestSupport.h"

#include "host/JobLog.h"

#include <cmath>
#include <cstring>

namespace
{

using JobTest = PluginTest;

// 3.5 s and a partial unit.
constexpr size_t kFrames = 7 * kJobRate / 2 + 321;

TEST_F(JobTest, TwoPassJobStepByStep)
{
    // Layout 3: two stereo tracks, about -20 and -34 LUFS.
    const Channels programme = Tones({0.1, 0.1, 0.02, 0.02}, kFrames);
    DelayAudio* instance = Open();

    InstanceInformation info;
    ASSERT_EQ(X().xGetInstanceInformation(instance, &info), PLENIO_STATUS_OK);
    InfoBuffer* scheme = nullptr;
    ASSERT_EQ(X().xGetParameterScheme(instance, &scheme), PLENIO_STATUS_OK);
    // The scheme must be one NUL-terminated string with nothing after the terminator.
    EXPECT_EQ(scheme->dataSize, std::strlen(reinterpret_cast<char*>(scheme->data)) + 1);
    scheme->release(scheme);
    ASSERT_EQ(X().xSetParameter(instance, ParameterXml(2, 3, LogFolder(), "two-pass").c_str()),
              PLENIO_STATUS_OK);
    InfoBuffer* proposal = nullptr;
    ASSERT_EQ(X().xEnumInputInfo(instance, &proposal), PLENIO_STATUS_OK);
    EXPECT_EQ(proposal->dataSize, 120u);
    proposal->release(proposal);
    NegotiateFormats(X(), instance, kJobRate, 4);
    ASSERT_EQ(X().xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);

    const PassOutcome analysed = RunPass(X(), instance, 0, programme);
    const PassOutcome processed = RunPass(X(), instance, 1, programme);
    ASSERT_EQ(X().xEndSequence(instance), PLENIO_STATUS_OK);

    // With kFrames = 168000 + 321 and 4800-frame units, UnitsOf gives 36 deliveries per pass, the
    // last one of 321 frames. The analysis pass reports 0 for each delivery and the processing
    // pass reports 1.
    EXPECT_EQ(analysed.readyFlags, std::vector<int32_t>(UnitsOf(programme), 0));
    EXPECT_EQ(processed.readyFlags, std::vector<int32_t>(UnitsOf(programme), 1));
    EXPECT_TRUE(analysed.output[0].empty()) << "the analysis pass returns nothing";
    for (const std::vector<int16_t>& channel : processed.output)
        EXPECT_EQ(channel.size(), programme[0].size()) << "one output frame per input frame";
    // One release for each unit delivered over both passes, plus the two format buffers, input and
    // output, that NegotiateFormats hands in.
    EXPECT_EQ(Releases().pcmUnits, static_cast<int>(2 * UnitsOf(programme)));
    EXPECT_EQ(Releases().infoBuffers, 2);

    Unload(); // the logger writes the rows
    const std::vector<LogRow> rows =
        FindJobRows(LogText(LogFolder()), "two-pass", {"Analysis", "Process"});
    // Each of the two stereo tracks gives one row per pass, analysis rows first and process rows
    // after, hence the channel pairs below.
    ASSERT_EQ(rows.size(), 4u) << LogText(LogFolder());
    const int channels[4][2] = {{0, 1}, {2, 3}, {0, 1}, {2, 3}};
    for (size_t r = 0; r < rows.size(); ++r)
    {
        EXPECT_EQ(rows[r].firstChannel, channels[r][0]);
        EXPECT_EQ(rows[r].lastChannel, channels[r][1]);
        EXPECT_EQ(rows[r].channelsFormat, "Stereo");
    }
    EXPECT_NEAR(std::stof(rows[0].integrated), -20.0f, 0.5f);
    EXPECT_NEAR(std::stof(rows[1].integrated), -34.0f, 0.5f);
    EXPECT_NEAR(std::stof(rows[2].integrated), -23.0f, 0.15f) << "normalised";
    EXPECT_NEAR(std::stof(rows[3].integrated), -23.0f, 0.15f) << "normalised";
}

TEST_F(JobTest, OnePassJobReturnsTheAudioUnprocessed)
{
    // Layout 1: a mono track on channel 0; channels 1 and 2 belong to no track. Channel 1
    // runs through every 16-bit value, channel 2 holds the extremes.
    Channels programme = Tones({0.1, 0.0, 0.0}, kFrames);
    for (size_t i = 0; i < programme[1].size(); ++i)
    {
        // i * 7 wraps through uint16_t; because 7 is odd and the channel holds more than 65536
        // frames, every 16-bit value appears.
        programme[1][i] = static_cast<int16_t>(static_cast<uint16_t>(i * 7));
        programme[2][i] = i % 2 == 0 ? INT16_MIN : INT16_MAX;
    }
    DelayAudio* instance = Open();
    ASSERT_EQ(X().xSetParameter(instance, ParameterXml(1, 1, LogFolder(), "one-pass").c_str()),
              PLENIO_STATUS_OK);
    NegotiateFormats(X(), instance, kJobRate, 3);
    ASSERT_EQ(X().xStartSequenceEx(instance, 0), PLENIO_STATUS_OK);
    const PassOutcome returned = RunPass(X(), instance, 0, programme);
    ASSERT_EQ(X().xEndSequence(instance), PLENIO_STATUS_OK);

    EXPECT_EQ(returned.readyFlags, std::vector<int32_t>(UnitsOf(programme), 1));
    // The output must equal the input exactly, the channels outside any track included.
    EXPECT_EQ(returned.output, programme);
    EXPECT_EQ(Releases().pcmUnits, static_cast<int>(UnitsOf(programme)));

    Unload();
    const std::vector<LogRow> rows = FindJobRows(LogText(LogFolder()), "one-pass", {"Analysis"});
    ASSERT_EQ(rows.size(), 1u) << LogText(LogFolder());
    EXPECT_EQ(rows[0].channelsFormat, "Mono");
    EXPECT_NEAR(std::stof(rows[0].integrated), -23.0f, 0.5f); // 0.1 in one channel of a mono track
}

} // namespace
