#pragma once

#include "interface/PlenioInterface.h"
#include "interface/PluginException.h"
#include "log/LogRecord.h"
#include "loudness/SignalMath.h"
#include "loudness/TruePeakMeter.h"
#include "tests/driver/DelayAudioTestAccess.h"
#include "tests/driver/WatchedRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Drives a DelayAudio through whole jobs on synthetic 16-bit audio, the way a host does:
// sequence, passes, units delivered (interleaved, so every channel has a stride of the channel
// count), every unit that reports output fetched, joined and released. The records the instance
// hands to the logger are kept for inspection; the logger itself writes below the temporary
// HOME that LogFolderEnvironment sets up.
namespace audio_job
{

constexpr double kPi = 3.14159265358979323846;

// Interleaved 16-bit audio.
struct Programme
{
    int channels = 0;
    int32_t frames = 0;
    std::vector<int16_t> samples;

    Programme() = default;
    Programme(int channelCount, int32_t frameCount)
        : channels(channelCount), frames(frameCount),
          samples(static_cast<size_t>(channelCount) * static_cast<size_t>(frameCount), 0)
    {
    }
    int16_t& At(int c, int32_t i) { return samples[Index(c, i)]; }
    int16_t At(int c, int32_t i) const { return samples[Index(c, i)]; }
    size_t Index(int c, int32_t i) const
    {
        return static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c);
    }
    bool operator==(const Programme& other) const
    {
        return channels == other.channels && frames == other.frames && samples == other.samples;
    }

    // Sets channel c to f(frame index) in [-1, 1], quantised to 16 bits.
    void Fill(int c, const std::function<double(int32_t)>& f)
    {
        for (int32_t i = 0; i < frames; ++i)
            At(c, i) = Quantise(f(i));
    }
    static int16_t Quantise(double v)
    {
        return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
};

// A sine of the given peak level in dBFS; phase in radians.
inline std::function<double(int32_t)> Sine(int rate, double hz, double dbfs, double phase = 0.0)
{
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    return [=](int32_t i) { return amplitude * std::sin(2.0 * kPi * hz * i / rate + phase); };
}

// The stereo 1 kHz-ish sine that reads `lufs` LUFS (BS.1770: a sine on both channels of a
// stereo track reads its peak level in dBFS).
inline std::function<double(int32_t)> SineAtLoudness(int rate, double lufs)
{
    return Sine(rate, 997.0, lufs, 0.5);
}

// A -30 dBFS tone with a 0.5 ms full-scale 3 kHz click every 250 ms (the first at 125 ms): a
// track below -23 LUFS whose peaks lie far above its loudness.
inline std::function<double(int32_t)> TonesWithClicks(int rate)
{
    const auto tone = Sine(rate, 440.0, -30.0, 1.0);
    const auto click = Sine(rate, 3000.0, 0.0, 0.3);
    return [=](int32_t i)
    {
        const bool inClick = (i + rate / 8) % (rate / 4) < rate / 2000;
        return inClick ? click(i) : tone(i);
    };
}

inline int g_hostReleases = 0;
inline int32_t CountHostRelease(PcmUnit*)
{
    ++g_hostReleases;
    return 0;
}

// A host unit over frames [first, first + count) of the programme; the test owns its storage.
inline PcmUnit HostUnit(const Programme& p, int32_t first, int32_t count)
{
    PcmUnit unit{};
    unit.release = CountHostRelease;
    for (int c = 0; c < p.channels; ++c)
    {
        unit.channelData[c] = const_cast<int16_t*>(p.samples.data() + p.Index(c, first));
        unit.channelStride[c] = p.channels;
    }
    unit.frameCount = count;
    return unit;
}

// The status a call ends with: 0, or the code of the PluginException it raised.
template <typename F> int32_t StatusOf(F&& f)
{
    try
    {
        f();
        return 0;
    }
    catch (const PluginException& e)
    {
        return e.Code();
    }
}

// The folder every test's logs go to: a folder below the temporary HOME.
inline std::string LogFolder()
{
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/logs";
}

// Set once any job has handed records to the logger, so that the environment flushes it.
inline bool g_loggerUsed = false;

// A log entry name of its own for every job, so that each collects only its own records.
inline std::string NextJobEntryName()
{
    static std::atomic<int> jobs{0};
    return "job" + std::to_string(++jobs);
}

class AudioJob
{
public:
    DelayAudio audio;
    DelayAudioTestAccess access{audio};
    WatchedRecords logged{NextJobEntryName()};
    std::vector<LogRecord>& records = logged.records;

    // One job: rate, input channels, groups and their layout codes, pass count. Targets
    // default to -23 LUFS programme loudness, -23 LUFS short-term and -1 dBTP.
    AudioJob(int32_t rate, int32_t channels, int32_t groups, std::array<int32_t, 4> codes,
             int32_t passes)
    {
        access.Configure(rate, channels, groups, codes, passes);
        access.SetTargets(-23.0f, -23.0f, -1.0f, 0);
        access.SetLogSettings(LogFolder(), "audio-path", logged.EntryName());
    }
    ~AudioJob()
    {
        if (!records.empty())
            g_loggerUsed = true;
    }
    AudioJob(const AudioJob&) = delete;
    AudioJob& operator=(const AudioJob&) = delete;

    // Delivers frames [first, first + count) as one unit; returns the output flag (7 when the
    // call left it alone).
    int32_t Deliver(const Programme& p, int32_t first, int32_t count)
    {
        PcmUnit unit = HostUnit(p, first, count);
        int32_t ready = 7;
        audio.DeliverPcmUnit(&unit, &ready);
        return ready;
    }

    // Fetches whatever is queued and appends it to out.
    void Fetch(Programme& out)
    {
        PcmUnit* unit = nullptr;
        int32_t more = 7;
        audio.FetchPcmUnit(&unit, &more);
        EXPECT_EQ(more, 0);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->kind, 2);
        for (int c = 0; c < PLENIO_PCM_SLOTS; ++c)
        {
            const bool used = c < out.channels;
            EXPECT_EQ(unit->channelData[c] != nullptr, used) << "slot " << c;
            EXPECT_EQ(unit->channelStride[c], used ? 1 : 0) << "slot " << c;
        }
        const int32_t first = out.frames;
        out.frames += unit->frameCount;
        out.samples.resize(static_cast<size_t>(out.channels) * static_cast<size_t>(out.frames));
        for (int c = 0; c < out.channels; ++c)
            for (int32_t j = 0; j < unit->frameCount; ++j)
                out.At(c, first + j) = unit->channelData[c][j];
        unit->release(unit);
    }

    // One pass over the programme in units of unitFrames, each delivery that reports output
    // followed by one fetch. Returns everything fetched.
    Programme RunPass(int32_t passIndex, const Programme& p, int32_t unitFrames)
    {
        audio.StartPass(&passIndex);
        Programme out(p.channels, 0);
        for (int32_t first = 0; first < p.frames; first += unitFrames)
            if (Deliver(p, first, std::min(unitFrames, p.frames - first)) == 1)
                Fetch(out);
        audio.EndPass();
        return out;
    }

    // A whole job: one pass, or analysis then processing. Returns the last pass's output.
    Programme Run(const Programme& p, int32_t unitFrames)
    {
        audio.StartSequence();
        Programme out = RunPass(0, p, unitFrames);
        if (access.NumberOfPasses() == 2)
            out = RunPass(1, p, unitFrames);
        audio.EndSequence();
        return out;
    }

    // The records of one pass ("Analysis" or "Process"), in track order.
    std::vector<LogRecord> Records(const char* passName) const
    {
        std::vector<LogRecord> selected;
        for (const LogRecord& r : records)
            if (r.passName == passName)
                selected.push_back(r);
        return selected;
    }
};

// True peak of channel c as a fresh meter measures it over the whole channel, in dBTP.
inline double TruePeakDb(const Programme& p, int c, int rate)
{
    TruePeakMeter meter;
    meter.Init(rate, 1);
    std::vector<float> x(static_cast<size_t>(p.frames));
    for (int32_t i = 0; i < p.frames; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(p.At(c, i) / 32767.0);
    std::vector<float> up(x.size() * static_cast<size_t>(meter.GetOversampling()));
    SignalMath::Upsample(x.data(), p.frames, meter.GetPhaseTable(), meter.GetPhaseCount(),
                         up.data(), meter.GetTaps(0));
    SignalMath::AbsInPlace(up.data(), static_cast<int>(up.size()));
    return 20.0 * std::log10(SignalMath::MaxValue(up.data(), static_cast<int>(up.size())));
}

// Largest absolute sample of channel c, in dBFS.
inline double SamplePeakDb(const Programme& p, int c)
{
    int peak = 0;
    for (int32_t i = 0; i < p.frames; ++i)
        peak = std::max(peak, std::abs(int(p.At(c, i))));
    return 20.0 * std::log10(peak / 32767.0);
}

} // namespace audio_job
