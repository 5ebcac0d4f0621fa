// What normalise does to the file it writes: only a regular file or a new name, never the
// input, nothing left behind when interrupted, the input's metadata kept where the container
// holds it, and the cost of 16 bits said.
#include "tests/host/HostProgram.h"

#include "host/JobLock.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

namespace
{

// Opens the file only to read the header facts libsndfile reports, then closes it. The zeroed
// SF_INFO matters because libsndfile expects a zero format when opening a non-raw file for
// reading. Callers compare only the sample rate, channels and format, so no audio is read.
SF_INFO InfoOf(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    sf_close(file);
    return info;
}

// Each output path already exists as something other than a regular file. The test expects
// normalise to refuse it, leave it as it was, and leave no temporary file behind.
TEST_F(HostTest, TheOutputIsARegularFileOrANewName)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::filesystem::path fifo = Folder() / "fifo.wav";
    const std::filesystem::path device = Folder() / "null.wav";
    const std::filesystem::path folder = Folder() / "folder.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directory(folder);
    // Making the device may fail without privileges, so the result is kept and that case is
    // skipped further down rather than failing the test.
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    // Each case pairs an output path with the phrase the error must contain. It also carries a
    // predicate that checks, after the run, that the path still has its original kind.
    const struct
    {
        std::filesystem::path output;
        const char* kind;
        // A plain function pointer works here only because every lambda below captures nothing, so
        // each one converts to one.
        bool (*stillIs)(const std::filesystem::path&);
    } cases[] = {
        {fifo, "is a FIFO",
         [](const std::filesystem::path& p) { return std::filesystem::is_fifo(p); }},
        {folder, "is a folder",
         [](const std::filesystem::path& p) { return std::filesystem::is_directory(p); }},
        {device, "is a character device",
         [](const std::filesystem::path& p) { return std::filesystem::is_character_file(p); }},
    };
    for (const auto& c : cases)
    {
        if (c.output == device && !haveDevice)
            continue; // making a device needs privileges
        const Outcome outcome =
            Run({"normalise", input, c.output.string(), "--log-path", Logs().string()});
        // Exit code 1 is expected for every kind. A FIFO matters in particular, because opening
        // one for writing would wait for a reader.
        EXPECT_EQ(outcome.exitCode, 1) << c.kind;
        // The message must be the path, a space, then the kind, for example ".../fifo.wav is a
        // FIFO".
        EXPECT_NE(outcome.err.find(c.output.string() + " " + c.kind), std::string::npos)
            << outcome.err;
        // This is the test's proof that the node was not replaced by a renamed temporary file.
        EXPECT_TRUE(c.stillIs(c.output)) << c.kind;
        EXPECT_TRUE(TemporaryOutputs().empty()) << c.kind;
    }
}

// A link's target takes the audio and the link stays a link; a file that is replaced keeps
// its permission bits.
TEST_F(HostTest, ALinkedOutputReplacesItsTargetAndKeepsItsPermissions)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::filesystem::path real = Folder() / "masters" / "real.wav";
    std::filesystem::create_directory(real.parent_path());
    // The target starts as 44100 Hz mono 24-bit. The 48000 Hz stereo read after the run can
    // therefore come only from the new audio.
    Tone("masters/real.wav", 44100, 1, 0.5, 0.1, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // 0640 is set explicitly so the mode kept after the run can be told apart from whatever a
    // freshly created file would get.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    const std::filesystem::path link = Folder() / "link.wav";
    // The link's target is relative, so it resolves against the link's own folder, Folder().
    std::filesystem::create_symlink("masters/real.wav", link);

    const Outcome outcome = Run({"normalise", input, link.string(), "--log-path", Logs().string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Replacing the path itself would turn the link into a regular file. The test expects the link
    // to survive and the target to change.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const SF_INFO info = InfoOf(real.string());
    EXPECT_EQ(info.samplerate, 48000) << "the target holds the new audio";
    EXPECT_EQ(info.channels, 2);
    struct stat state;
    ASSERT_EQ(stat(real.c_str(), &state), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits that st_mode also holds.
    EXPECT_EQ(state.st_mode & 07777, 0640u);
    EXPECT_TRUE(TemporaryOutputs().empty());
}

// However the output names it, the input is never replaced.
TEST_F(HostTest, TheOutputIsNeverTheInput)
{
    // The input is written as 24-bit PCM WAV. The format check after each run compares against
    // exactly that, so a rewritten input would show up there.
    const std::string input =
        Tone("master24.wav", 48000, 2, 0.1, 0.5, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // A hard link shares the input's inode under another name, so comparing path strings alone
    // would not catch it.
    std::filesystem::create_hard_link(input, Folder() / "hard.wav");
    std::filesystem::create_symlink(input, Folder() / "soft.wav");
    // There are four spellings of the input: the same path, a relative path, the hard link, and
    // the symbolic link. Each must be refused with "is the input".
    for (const std::string& output :
         {input, std::string("./master24.wav"), (Folder() / "hard.wav").string(),
          (Folder() / "soft.wav").string()})
    {
        const Outcome outcome = Run({"normalise", input, output, "--log-path", Logs().string()});
        EXPECT_EQ(outcome.exitCode, 1) << output;
        EXPECT_NE(outcome.err.find("is the input"), std::string::npos) << outcome.err;
        EXPECT_EQ(InfoOf(input).format, SF_FORMAT_WAV | SF_FORMAT_PCM_24) << output;
    }
}

// The host waits for the job lock with its temporary output made; an interruption then
// removes it and ends the program by the signal.
TEST_F(HostTest, AnInterruptedJobLeavesNothingBehind)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    const std::string output = (Folder() / "out.wav").string();
    // This is set before the lock is taken. The started program inherits the environment and so
    // sees the same XDG_RUNTIME_DIR as this process.
    setenv("XDG_RUNTIME_DIR", RuntimeFolder().c_str(), 1);
    const LogSettings settings{Logs().string(), "job", "job"};
    // The lock is held for the log file that "--log-file job --log-entry job" resolves to. It
    // stays held across both signals, so each started job must wait on it.
    const JobLock held(
        LogFileFor(settings, juce::Time::getCurrentTime()).getFullPathName().toStdString(), "job");
    for (const int signalNumber : {SIGINT, SIGTERM})
    {
        const Started started = Start({"normalise", input, output, "--log-path", Logs().string(),
                                       "--log-file", "job", "--log-entry", "job"});
        bool waiting = false;
        // The loop polls every 10 ms until the error stream reports waiting. It also stops as soon
        // as waitpid says the child has ended, in which case the assertion below fails instead of
        // the loop hanging.
        while (!waiting && waitpid(started.pid, nullptr, WNOHANG) == 0)
        {
            waiting = ReadFile(started.err).find("waiting for another job") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(waiting) << "the job waits for the lock: " << ReadFile(started.err);
        // The temporary output already exists while the job waits. This means the interruption has
        // something to clean up.
        EXPECT_FALSE(TemporaryOutputs().empty()) << "its output is begun";

        kill(started.pid, signalNumber);
        const Outcome outcome = Wait(started);
        // The program must end by the signal itself, not by an exit code. For example, SIGTERM
        // (15) shows in a shell as 143.
        EXPECT_EQ(outcome.signal, signalNumber) << "a shell sees 128 + " << signalNumber;
        EXPECT_TRUE(TemporaryOutputs().empty()) << strsignal(signalNumber);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// Samples beyond full scale are counted once; the input's width is said.
TEST_F(HostTest, SaysWhatSixteenBitsCost)
{
    // A float WAV can store samples beyond ±1.0, with amplitude 1.5 here. The test counts those
    // samples itself, so it has an exact figure to look for.
    const std::string input =
        Tone("overs.wav", 48000, 2, 1.5, 0.5, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SF_INFO info{};
    SNDFILE* file = sf_open(input.c_str(), SFM_READ, &info);
    // The samples are interleaved, so 0.5 s at 48000 Hz stereo gives 24000 frames and 48000
    // floats.
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    // This counts every sample beyond full scale in both channels, which is the figure the message
    // must state.
    const auto overs =
        std::count_if(samples.begin(), samples.end(), [](float s) { return std::fabs(s) > 1.0f; });
    ASSERT_GT(overs, 0);

    const Outcome outcome =
        Run({"normalise", input, (Folder() / "out.wav").string(), "--log-path", Logs().string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string clipped =
        std::to_string(overs) + " samples of " + input + " lie beyond full scale";
    EXPECT_NE(outcome.err.find(clipped), std::string::npos) << outcome.err;
    // The first and last occurrences coincide only if the phrase appears at most once. Together
    // with the check above, this means exactly once.
    EXPECT_EQ(outcome.err.find("beyond full scale"), outcome.err.rfind("beyond full scale"))
        << "said once";
    EXPECT_NE(outcome.err.find("32-bit floating-point samples"), std::string::npos) << outcome.err;
}

// The output's extension chooses its container; the broadcast description and text tags go
// with the audio where the container holds them, and the user hears of those it cannot.
TEST_F(HostTest, KeepsTheInputsMetadataInTheContainerOfTheOutputsName)
{
    const std::string input = (Folder() / "tagged.wav").string();
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(input.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        SF_BROADCAST_INFO bext{};
        std::strcpy(bext.description, "Programme A");
        std::strcpy(bext.originator, "Studio 3");
        // 48000 × 3600 = 172,800,000 samples, one hour at 48000 Hz, which fits in the low 32 bits.
        bext.time_reference_low = 48000u * 3600u;
        bext.version = 2;
        bext.loudness_value = -1600; // the input's own loudness, not the output's
        ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        sf_set_string(file, SF_STR_TITLE, "Episode 1");
        // 48000 shorts hold 24000 stereo frames of constant value 1000.
        std::vector<short> frames(48000, 1000);
        sf_writef_short(file, frames.data(), 24000);
        sf_close(file);
    }
    const struct
    {
        const char* name;
        int container;
        bool keepsBext;
    } cases[] = {{"out.wav", SF_FORMAT_WAV, true}, {"out.FLAC", SF_FORMAT_FLAC, false}};
    for (const auto& c : cases)
    {
        const std::string output = (Folder() / c.name).string();
        const Outcome outcome = Run({"normalise", input, output, "--log-path", Logs().string()});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        SF_INFO info{};
        SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        // The container comes from the output's name, while the 16-bit PCM subtype follows the
        // input.
        EXPECT_EQ(info.format, c.container | SF_FORMAT_PCM_16) << c.name;
        const char* title = sf_get_string(file, SF_STR_TITLE);
        // sf_get_string gives null when the tag is absent. Substituting an empty string turns that
        // case into a plain mismatch instead of a null comparison.
        EXPECT_STREQ(title != nullptr ? title : "", "Episode 1") << c.name;
        SF_BROADCAST_INFO bext{};
        // The command returns SF_TRUE only when the file actually carries a bext chunk, so this
        // yields a presence flag as well as the contents.
        const bool hasBext =
            sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
        sf_close(file);
        EXPECT_EQ(hasBext, c.keepsBext) << c.name;
        if (c.keepsBext)
        {
            EXPECT_STREQ(bext.description, "Programme A");
            EXPECT_STREQ(bext.originator, "Studio 3");
            EXPECT_EQ(bext.time_reference_low, 48000u * 3600u);
            // The test expects the input's -1600 to be cleared rather than copied into the output.
            EXPECT_EQ(bext.loudness_value, 0) << "the input's loudness does not describe it";
        }
        else
            // Named after the table, with whatever else the output does not carry.
            EXPECT_NE(outcome.out.find("cannot hold the broadcast-WAV description (bext)"),
                      std::string::npos)
                << outcome.out;
    }
}

TEST_F(HostTest, RefusesAnOutputNameWithoutA16BitContainer)
{
    const std::string input = Tone("tone.wav", 48000, 2, 0.1, 0.5);
    // These are an unknown extension, no extension at all, and ".oga", all expected to be refused
    // the same way.
    for (const char* name : {"out.xyz", "out", "out.oga"})
    {
        const Outcome outcome =
            Run({"normalise", input, (Folder() / name).string(), "--log-path", Logs().string()});
        EXPECT_EQ(outcome.exitCode, 1) << name;
        EXPECT_NE(outcome.err.find("the output's extension chooses its container, one of"),
                  std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find(".flac"), std::string::npos) << outcome.err;
        // A refused name must not create even an empty output.
        EXPECT_FALSE(std::filesystem::exists(Folder() / name)) << name;
    }
}

} // namespace
