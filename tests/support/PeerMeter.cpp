/*
 * Gives independent reference levels by feeding a track to libebur128. The channel count picks
 * each channel's role, and the samples go in as interleaved floats one second at a time.
 * Integrated loudness, loudness range and the per-channel true peaks are then read back. The state
 * is owned by a unique_ptr whose deleter calls ebur128_destroy, so it is freed on every path,
 * including the runtime_errors that Check throws for any libebur128 error code.
 */
#include "tests/support/PeerMeter.h"

#include <ebur128.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{

struct StateRelease
{
    // ebur128_destroy takes the pointer's address; the unique_ptr calls this only for a non-null
    // state.
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateRelease>;

void Check(int error, const char* what)
{
    if (error != EBUR128_SUCCESS)
        throw std::runtime_error(std::string("libebur128: ") + what + " failed with " +
                                 std::to_string(error));
}

std::vector<int> Roles(size_t channels)
{
    switch (channels)
    {
    case 1:
        return {EBUR128_CENTER};
    case 2:
        return {EBUR128_LEFT, EBUR128_RIGHT};
    case 6:
        return {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    default:
        throw std::runtime_error("no channel roles for " + std::to_string(channels) + " channels");
    }
}

// Hands the samples over in runs of a second, interleaved.
void AddFrames(ebur128_state* state, const Channels& channels, int sampleRate)
{
    const size_t count = channels.size();
    const size_t frames = channels[0].size();
    const size_t run = static_cast<size_t>(sampleRate);
    // One buffer sized for a full run is reused; a last, shorter run fills only its first n *
    // count values.
    std::vector<float> interleaved(run * count);
    for (size_t first = 0; first < frames; first += run)
    {
        // E.g. 100000 frames at 48000 Hz go in as runs of 48000, 48000 and 4000.
        const size_t n = std::min(run, frames - first);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < count; ++c)
                interleaved[i * count + c] = static_cast<float>(channels[c][first + i]) / 32767.0f;
        Check(ebur128_add_frames_float(state, interleaved.data(), n), "adding frames");
    }
}

} // namespace

Levels PeerLevels(const Channels& channels, int sampleRate)
{
    const std::vector<int> roles = Roles(channels.size());
    State state(ebur128_init(static_cast<unsigned>(channels.size()),
                             static_cast<unsigned long>(sampleRate),
                             EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));
    if (!state)
        throw std::runtime_error("libebur128: no state");
    for (size_t c = 0; c < roles.size(); ++c)
        Check(ebur128_set_channel(state.get(), static_cast<unsigned>(c), roles[c]), "roles");
    AddFrames(state.get(), channels, sampleRate);

    Levels levels;
    Check(ebur128_loudness_global(state.get(), &levels.integrated), "integrated loudness");
    Check(ebur128_loudness_range(state.get(), &levels.range), "loudness range");
    double peak = 0.0;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        double channelPeak = 0.0;
        Check(ebur128_true_peak(state.get(), static_cast<unsigned>(c), &channelPeak), "true peak");
        peak = std::max(peak, channelPeak);
    }
    // The largest linear peak becomes dBTP; an all-silent track has peak 0 and so gives minus
    // infinity.
    levels.truePeak = 20.0 * std::log10(peak);
    return levels;
}
