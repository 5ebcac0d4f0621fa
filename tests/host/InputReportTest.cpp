// The host says what the input really was: cut short, holding samples that are no number, a
// folder, or nothing the meter could measure.
#include "tests/host/HostProgram.h"

#include <unistd.h>

#include <cmath>
#include <limits>

namespace
{

// Reads every sample as 16-bit integers, interleaved, into a buffer sized from the header's frames
// times channels. The comparisons in this file take equal vectors as equal audio, sample for
// sample.
std::vector<short> Samples(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// A file of 48000 stereo frames whose second half is cut off: its header still promises them
// all. Returns the frames libsndfile finds in what is left.
int64_t CutShort(const std::string& path)
{
    // Halving the byte count cuts into the sample data. For 1 s of 16-bit stereo WAV at 48000 Hz,
    // 192000 data bytes plus a 44-byte header become 96022 bytes, leaving about 24000 frames.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    // The buffer holds the 48000 frames the header promises, and read returns how many were
    // actually there.
    std::vector<short> samples(static_cast<size_t>(2 * 48000));
    const sf_count_t read = sf_readf_short(file, samples.data(), 48000);
    sf_close(file);
    return read;
}

// Each format, once cut, must still hold some frames but fewer than 48000; otherwise the expected
// message would not apply.
TEST_F(HostTest, SaysWhenTheInputIsCutShort)
{
    const struct
    {
        const char* name;
        int format;
    } cases[] = {
        {"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"cut24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"cut.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases)
    {
        const std::string input = Tone(c.name, 48000, 2, 0.1, 1.0, c.format);
        const int64_t left = CutShort(input);
        ASSERT_GT(left, 0) << c.name;
        ASSERT_LT(left, 48000) << c.name;
        // The message names the promised and found frame counts. analyse must end it with
        // "measured" and normalise with "measured and written", and both runs must still exit 0.
        const std::string said = input + " is cut short: its header promises 48000 frames, but " +
                                 "it holds " + std::to_string(left) + "; those were ";
        const Outcome analysed = Run({"analyse", input, "--log-path", Logs().string()});
        EXPECT_EQ(analysed.exitCode, 0) << analysed.err;
        EXPECT_NE(analysed.err.find(said + "measured"), std::string::npos)
            << c.name << ": " << analysed.err;

        const std::string output = (Folder() / ("out-" + std::string(c.name) + ".wav")).string();
        const Outcome normalised = Run({"normalise", input, output, "--log-path", Logs().string()});
        EXPECT_EQ(normalised.exitCode, 0) << normalised.err;
        EXPECT_NE(normalised.err.find(said + "measured and written"), std::string::npos)
            << c.name << ": " << normalised.err;
    }

    // A whole file must get no cut-short message, so the message cannot be printed for every file.
    const Outcome whole =
        Run({"analyse", Tone("whole.wav", 48000, 2, 0.1, 1.0), "--log-path", Logs().string()});
    EXPECT_EQ(whole.err.find("cut short"), std::string::npos) << whole.err;
}

// NaN samples are no overs: they are counted and named apart, and written as 0. The tone is
// quiet enough that no limiter delays it.
TEST_F(HostTest, CountsSamplesThatAreNoNumberApartFromOvers)
{
    const std::string input = (Folder() / "nan.wav").string();
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(input.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // 24000 stereo frames, half a second, of a tone of peak 0.1. The samples are interleaved, so i
    // / 2 is the frame index.
    std::vector<float> samples(2 * 24000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 997.0 * double(i / 2) / 48000));
    // Seven NaNs go at even indices 1000 to 1012, all on the first channel. Three consecutive
    // samples, 5000 to 5002, are set to 1.5, beyond full scale, so the test expects counts of 7
    // and 3.
    for (size_t i = 0; i < 7; ++i)
        samples[1000 + 2 * i] = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 0; i < 3; ++i)
        samples[5000 + i] = 1.5f;
    // Clipping is switched off so that the 1.5 values are written unclipped.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sf_writef_float(file, samples.data(), 24000);
    sf_close(file);

    const std::string output = (Folder() / "out.wav").string();
    const Outcome outcome = Run({"normalise", input, output, "--log-path", Logs().string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("3 samples of " + input + " lie beyond full scale"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("7 samples of " + input +
                               " are not numbers (NaN); they were measured and written as 0"),
              std::string::npos)
        << outcome.err;
    // The output must match the input index for index, so each position that held a NaN must read
    // 0.
    const std::vector<short> written = Samples(output);
    ASSERT_EQ(written.size(), samples.size());
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(written[1000 + 2 * i], 0) << i;
}

TEST_F(HostTest, AFolderAsInputIsCalledAFolder)
{
    // A directory with an audio-like name: the program must exit 1 and call it a folder.
    std::filesystem::create_directory(Folder() / "takes.wav");
    const Outcome outcome =
        Run({"analyse", (Folder() / "takes.wav").string(), "--log-path", Logs().string()});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("takes.wav: it is a folder, not an audio file"), std::string::npos)
        << outcome.err;
}

// With nothing measured the plug-in gives a track no gain: the output is the input, unless
// the track's true peak lies above the ceiling, where the limiter holds it and delays it.
TEST_F(HostTest, SaysWhenNothingWasMeasuredAndWhatTheOutputIs)
{
    // Silence never passes the -70 LUFS gate, and 0.3 s is shorter than 400 ms. At amplitude 1.0
    // the true peak lies above the ceiling, so the limiter changes the output even at 0 dB gain,
    // and the message gives a delay of 95 frames.
    const struct
    {
        const char* name;
        double amplitude;
        double seconds;
        bool outputIsInput;
        const char* said;
    } cases[] = {
        {"silence.wav", 0.0, 2.0, true, "the output carries it as the input holds it"},
        {"short.wav", 0.25, 0.3, true, "the output carries it as the input holds it"},
        {"short-loud.wav", 1.0, 0.3, false,
         "lies above the ceiling: the true-peak limiter held it under -1.0 dBTP, delaying it "
         "by 95 frames"},
    };
    for (const auto& c : cases)
    {
        const std::string input = Tone(c.name, 48000, 2, c.amplitude, c.seconds);
        // The message counts the track from 1 and the channels from 0. analyse ends the sentence
        // with a full stop, and normalise continues it with the gain.
        const std::string nothing =
            "Track 1 (channels 0-1): nothing was measured (it is silent, under the -70 LUFS "
            "gate, or shorter than 400 ms)";
        const Outcome analysed = Run({"analyse", input, "--log-path", Logs().string()});
        ASSERT_EQ(analysed.exitCode, 0) << analysed.err;
        EXPECT_NE(analysed.out.find(nothing + "."), std::string::npos) << analysed.out;

        const std::string output = (Folder() / ("out-" + std::string(c.name))).string();
        const Outcome normalised = Run({"normalise", input, output, "--log-path", Logs().string()});
        ASSERT_EQ(normalised.exitCode, 0) << normalised.err;
        EXPECT_NE(normalised.out.find(nothing + "; its gain is 0 dB"), std::string::npos)
            << normalised.out;
        EXPECT_NE(normalised.out.find(c.said), std::string::npos) << normalised.out;
        // The output must equal the input sample for sample exactly when outputIsInput is set, so
        // the limited case must differ.
        EXPECT_EQ(Samples(output) == Samples(input), c.outputIsInput) << c.name;
    }

    // A measurable tone must not get the message, so it cannot be printed for every file.
    const Outcome measured =
        Run({"analyse", Tone("tone.wav", 48000, 2, 0.1, 1.0), "--log-path", Logs().string()});
    EXPECT_EQ(measured.out.find("nothing was measured"), std::string::npos) << measured.out;
}

} // namespace
