#include "loudness/Magnitudes.h"
#include "loudness/PhaseScan.h"
#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"

#include <algorithm>
#include <array>
#include <cstddef>

// The frames of a stretch, looked at before any of them enters: where even the meter's phase
// gain cannot lift the samples that the stretch's frames read to the knee, no frame of it needs
// its true peak, only whether it has one, which the first phase, evaluated for the whole
// stretch at once, nearly always tells.

namespace
{

constexpr int kTail = TruePeakLimiter::kHistoryLength - 1;

// Per channel, the samples every frame of a stretch reads: the tail of the history, oldest
// first, then the stretch; frame i's history ends at kTail + i.
using Lines = std::array<std::array<float, kTail + TruePeakLimiter::kStretchFrames>,
                         TruePeakLimiter::kStretchChannels>;

enum class FramePeak
{
    Some,    // a true peak above 0 on some channel
    None,    // 0 on every channel
    Unknown, // for the full evaluation to tell
    Last     // Some, and the last such frame: the detector keeps its level
};
using FramePeaks = std::array<FramePeak, TruePeakLimiter::kStretchFrames>;

// True when every sample that frame i's histories hold, on every channel, is 0.
bool HistoriesSilent(const Lines& lines, int channels, int i)
{
    for (int k = 0; k < channels; ++k)
    {
        const float* history = lines[static_cast<size_t>(k)].data() + i;
        for (int j = 0; j <= kTail; ++j)
            if (history[j] != 0.0f)
                return false;
    }
    return true;
}

// Which frames of a quiet stretch have a true peak above 0 on some channel. A newest sample or
// a first phase other than 0 shows a peak. A frame whose histories hold nothing but zeros has
// none on any phase. Only a frame left between the two needs the other phases (Unknown).
// Without phases the newest samples are the true peaks. The last frame shown to have a peak is
// marked Last: the detector keeps its level, unless a later Unknown frame has a peak.
FramePeaks ScanQuietStretch(const Lines& lines, int channels, int frames,
                            const TruePeakMeter& meter)
{
    const int phaseCount = meter.GetPhaseCount();
    std::array<bool, TruePeakLimiter::kStretchFrames> found{};
    const auto allFound = [&]
    { return std::all_of(found.begin(), found.begin() + frames, [](bool f) { return f; }); };
    for (int k = 0; k < channels && !allFound(); ++k)
    {
        const float* line = lines[static_cast<size_t>(k)].data();
        std::array<float, TruePeakLimiter::kStretchFrames> values;
        if (phaseCount == 0)
            std::copy(line + kTail, line + kTail + frames, values.begin());
        else
            PhaseScan::Evaluate(meter.GetPhaseTable()[0], line, frames, values.data());
        for (int i = 0; i < frames; ++i)
            found[static_cast<size_t>(i)] = found[static_cast<size_t>(i)] ||
                                            values[static_cast<size_t>(i)] != 0.0f ||
                                            line[kTail + i] != 0.0f;
    }
    FramePeaks peaks;
    for (int i = 0; i < frames; ++i)
    {
        const auto index = static_cast<size_t>(i);
        if (found[index])
            peaks[index] = FramePeak::Some;
        else if (phaseCount <= 1 || HistoriesSilent(lines, channels, i))
            peaks[index] = FramePeak::None;
        else
            peaks[index] = FramePeak::Unknown;
    }
    const auto last = std::find(peaks.rend() - frames, peaks.rend(), FramePeak::Some);
    if (last != peaks.rend())
        *last = FramePeak::Last;
    return peaks;
}

void PushFrame(TruePeakLimiter& limiter, const float* frame, int channels)
{
    for (int k = 0; k < channels; ++k)
    {
        limiter.PushPeakHistory(frame[k], k);
        limiter.PushDelay(frame[k], k);
    }
}

// The largest true peak of the track's channels at the frame that entered last, in full.
float LargestTruePeak(const TruePeakLimiter& limiter, int channels, const TruePeakMeter& meter)
{
    std::array<float, TruePeakLimiter::kStretchChannels> peaks{};
    for (int k = 0; k < channels; ++k)
        peaks[static_cast<size_t>(k)] =
            limiter.TruePeak(k, meter.GetPhaseCount(), meter.GetPhaseTable());
    return Magnitudes::LargestMagnitude(peaks.data(), channels);
}

// One frame, its true peak over the channels found in full; returns the frame's gain.
float LimitFrame(TruePeakLimiter& limiter, const float* frame, int channels,
                 const TruePeakMeter& meter)
{
    PushFrame(limiter, frame, channels);
    return limiter.FrameGain(LargestTruePeak(limiter, channels, meter));
}

// One frame of a quiet stretch; returns the frame's gain. Below the knee the gain computer
// passes the level unchanged, so the reduction is exactly 0 and, for the gain, only whether
// there is a peak at all matters, not how large it is (the level the detector shows afterwards
// is the Last frame's, which LimitStretch defers). The ceiling lies above the knee: no frame of
// the stretch can pass it. A frame that the scan could not tell takes the full frame step.
float QuietFrame(TruePeakLimiter& limiter, const float* frame, int channels,
                 const TruePeakMeter& meter, FramePeak peak)
{
    PushFrame(limiter, frame, channels);
    switch (peak)
    {
    case FramePeak::None:
        return limiter.QuietCeilingGain(limiter.HeldFrameGain());
    case FramePeak::Some:
    case FramePeak::Last:
        limiter.Detect(0.0f, 0);
        return limiter.QuietCeilingGain(limiter.HeldFrameGain());
    case FramePeak::Unknown:
        break;
    }
    return limiter.FrameGain(LargestTruePeak(limiter, channels, meter));
}

} // namespace

void TruePeakLimiter::LimitStretch(const float* const* gained, int channels, int frames,
                                   const TruePeakMeter& meter, float* const* out)
{
    Lines lines;
    float largest = 0.0f;
    for (int k = 0; k < channels; ++k)
    {
        float* line = lines[static_cast<size_t>(k)].data();
        CopyTail(k, line);
        std::copy(gained[k], gained[k] + frames, line + kTail);
        largest =
            Magnitudes::LargerOrNaN(largest, Magnitudes::MagnitudeBound(line, kTail + frames));
    }
    // A NaN bound is never below the knee.
    const bool quiet = BelowKnee(TruePeakMeter::ToDbtp(meter.PeakReach(largest)));
    FramePeaks peaks{};
    if (quiet)
        peaks = ScanQuietStretch(lines, channels, frames, meter);
    for (int i = 0; i < frames; ++i)
    {
        std::array<float, kStretchChannels> frame{};
        for (int k = 0; k < channels; ++k)
            frame[static_cast<size_t>(k)] =
                lines[static_cast<size_t>(k)][static_cast<size_t>(kTail + i)];
        const FramePeak peak = peaks[static_cast<size_t>(i)];
        const float frameGain = quiet ? QuietFrame(*this, frame.data(), channels, meter, peak)
                                      : LimitFrame(*this, frame.data(), channels, meter);
        if (quiet && peak == FramePeak::Last)
            DeferQuietLevel(channels, meter);
        for (int k = 0; k < channels; ++k)
            out[k][i] = static_cast<float>(double(Delayed(k)) * frameGain);
    }
}
