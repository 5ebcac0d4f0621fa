/*
 * Times libebur128 measuring a programme. One state is made per track, each unit of interleaved
 * frames is split into each track's own frames and fed to its state, and the programme's results
 * are read at the end. Only the libebur128 calls run under the thread-time stopwatch, creating and
 * destroying the states included; making and splitting the samples are not counted.
 */
#include "bench/ReferenceMeter.h"

#include "bench/ThreadClock.h"
#include <ebur128.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace
{

struct StateDeleter
{
    // ebur128_destroy takes the address of a pointer, so the address of the parameter's own copy
    // is passed.
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

void Check(int error, const char* what)
{
    if (error != EBUR128_SUCCESS)
        throw std::runtime_error(std::string("libebur128: ") + what + " failed");
}

class Stopwatch
{
public:
    // Adds the thread time of each call to seconds, so all the calls of one Measure sum to one
    // total.
    template <typename F> void Time(F&& f)
    {
        const double begin = ThreadSeconds();
        f();
        seconds += ThreadSeconds() - begin;
    }
    double seconds = 0.0;
};

// 5.1 in the order L, R, C, LFE, Ls, Rs; the LFE is not measured.
void MapChannels(ebur128_state* state, int channels)
{
    // Mono and stereo tracks keep the library's own channel map.
    if (channels != 6)
        return;
    const int map[6] = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                        EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    for (unsigned c = 0; c < 6; ++c)
        Check(ebur128_set_channel(state, c, map[c]), "ebur128_set_channel");
}

} // namespace

ReferenceMeter::ReferenceMeter(const BenchLayout& layout_, int sampleRate_)
    : layout(layout_), sampleRate(sampleRate_)
{
}

ReferenceMeter::Run ReferenceMeter::Measure(SyntheticProgramme& programme, int64_t frames,
                                            int unitFrames) const
{
    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;
    const auto channels = static_cast<size_t>(layout.channels);
    std::vector<int16_t> unit(static_cast<size_t>(unitFrames) * channels);
    // Holds one track's frames packed together, sized for the widest track of six channels.
    std::vector<int16_t> trackUnit(static_cast<size_t>(unitFrames) * 6);
    std::vector<State> states;
    Stopwatch stopwatch;
    stopwatch.Time(
        [&]
        {
            for (const BenchTrack& track : layout.tracks)
            {
                states.emplace_back(ebur128_init(static_cast<unsigned>(track.channels),
                                                 static_cast<unsigned long>(sampleRate), mode));
                if (!states.back())
                    throw std::runtime_error("libebur128: ebur128_init failed");
                MapChannels(states.back().get(), track.channels);
            }
        });

    programme.Rewind();
    // The last unit is shorter when frames is not a multiple of unitFrames: 4801 frames run as one
    // unit of 4800, then one of 1.
    for (int64_t done = 0; done < frames;)
    {
        const auto count = static_cast<size_t>(std::min<int64_t>(unitFrames, frames - done));
        programme.Next(unit.data(), static_cast<int>(count));
        for (size_t t = 0; t < layout.tracks.size(); ++t)
        {
            const BenchTrack& track = layout.tracks[t];
            const auto width = static_cast<size_t>(track.channels);
            // Copies the track's columns out of the interleaved unit. For the second track of
            // 16x-stereo (first channel 2, width 2), frame i takes unit[i*32+2] and unit[i*32+3].
            for (size_t i = 0; i < count; ++i)
                for (size_t p = 0; p < width; ++p)
                    trackUnit[i * width + p] =
                        unit[i * channels + static_cast<size_t>(track.firstChannel) + p];
            stopwatch.Time(
                [&]
                {
                    ebur128_state* state = states[t].get();
                    Check(ebur128_add_frames_short(state, trackUnit.data(), count),
                          "ebur128_add_frames_short");
                    // These values are read and discarded; the reads are part of the per-unit work
                    // being timed.
                    double momentary = 0.0;
                    double shortTerm = 0.0;
                    Check(ebur128_loudness_momentary(state, &momentary),
                          "ebur128_loudness_momentary");
                    Check(ebur128_loudness_shortterm(state, &shortTerm),
                          "ebur128_loudness_shortterm");
                });
        }
        done += static_cast<int64_t>(count);
    }

    Run run{0.0, {}};
    stopwatch.Time(
        [&]
        {
            for (size_t t = 0; t < states.size(); ++t)
            {
                ebur128_state* state = states[t].get();
                TrackResult result{};
                Check(ebur128_loudness_global(state, &result.integrated), "loudness_global");
                Check(ebur128_loudness_range(state, &result.loudnessRange), "loudness_range");
                double peak = 0.0;
                for (unsigned c = 0; c < static_cast<unsigned>(layout.tracks[t].channels); ++c)
                {
                    double channelPeak = 0.0;
                    Check(ebur128_true_peak(state, c, &channelPeak), "ebur128_true_peak");
                    peak = std::max(peak, channelPeak);
                }
                // ebur128_true_peak gives a linear peak, which is turned into dB here; a silent
                // track's peak of 0 gives minus infinity.
                result.truePeakDb = 20.0 * std::log10(peak);
                run.tracks.push_back(result);
            }
            // Clearing the states inside the timed lambda counts their destruction in the total.
            states.clear();
        });
    run.seconds = stopwatch.seconds;
    return run;
}
