#pragma once

#include "loudness/PhaseEntry.h"
#include "loudness/RingBuffer.h"

#include <memory>
#include <optional>
#include <vector>

// What a track needs to measure its true peak: the interpolation phases of the 48-tap
// oversampling filter of ITU-R BS.1770-4 (four phases of 12 coefficients) chosen for the
// sample rate, and a tap history of the last 12 samples for each channel. The meter computes
// nothing itself; its caller oversamples every block of a channel through them and takes the
// largest absolute value, of those values and of the block's samples, as the block's true peak
// (linear; 20 log10 of it is in dBTP):
//
//     meter.Init(48000, 2);
//     SignalMath::Upsample(block, n, meter.GetPhaseTable(), meter.GetPhaseCount(), up,
//                          meter.GetTaps(channel));      // up holds n * GetOversampling()
//
// The peak is always searched at 176.4 or 192 kHz:
//
//     rate (Hz)        family  standard's phases used   phase count  oversampling
//     44100, 48000     0       0, 1, 2, 3               4            4
//     88200, 96000     1       1, 3                     2            2
//     176400, 192000   2       none: the block is kept  0            1
//
// Entry p of the table holds its phase's coefficients in the standard's order: coefficient k
// multiplies the k-th newest sample of the history, the sample just pushed being the 0th.
//
// The taps carry each channel's last samples from block to block and are never reset. The
// pointers handed out stay valid as long as the meter lives. One thread at a time.
//
// BlockPeakAbove does that oversampling for the driver, passing over the stretches of a block
// that cannot beat a given level; FlushPeakAbove reads the end of the audio, where the
// interpolation plays on into silence.
class TruePeakMeter
{
public:
    static constexpr int kTapCount = 12;
    static constexpr int kMaxPhases = 4; // in any table

    TruePeakMeter() = default;
    ~TruePeakMeter();
    TruePeakMeter(const TruePeakMeter&) = delete;
    TruePeakMeter& operator=(const TruePeakMeter&) = delete;

    // Called once, right after construction, with one of the six rates above and the track's
    // channel count. Any other rate throws std::invalid_argument and leaves the meter as it was.
    void Init(int sampleRate, int channelCount);

    // The tap history of the channel at that position in the track (0 for its first channel).
    // A channel outside 0 .. channelCount - 1 throws std::out_of_range.
    RingBuffer* GetTaps(int channel);

    // Forgets every channel's past samples, as if the stream began with the next block.
    void ClearTaps();

    // phaseCount entries of kTapCount coefficients each, or null when the rate needs none.
    const PhaseEntry* GetPhaseTable() const { return phaseTable.get(); }
    int GetPhaseCount() const { return phaseCount; }

    // A block of n samples oversamples to n times this many values (4, 2 or 1).
    int GetOversampling() const { return oversampling; }

    // The block's true peak in dBTP, when it lies above floorDbtp; no value when it does not.
    // The true peak is ToDbtp of the largest magnitude among the block's oversampled values,
    // taken through the channel's taps, and its own samples: the interpolation does not pass
    // through the samples, and a true peak never reads below the sample peak. Either way the
    // channel's taps end as oversampling the block leaves them. upsampled holds n *
    // GetOversampling() floats of scratch; 1 <= n.
    std::optional<float> BlockPeakAbove(const float* block, int n, int channel, float floorDbtp,
                                        float* upsampled);

    // The true peak in dBTP, when it lies above floorDbtp, of what the interpolation reads
    // between the channel's last samples and the silence that follows them when the audio
    // ends: the taps take kTapCount - 1 zeros, after which no value depends on the channel's
    // samples any more. A burst in the last few samples can peak there, higher than anything
    // read while its following samples were missing. At the rates without interpolation the
    // samples are the peaks and the zeros add nothing. upsampled holds (kTapCount - 1) *
    // GetOversampling() floats of scratch.
    std::optional<float> FlushPeakAbove(int channel, float floorDbtp, float* upsampled);

    // A bound on every value the phases make from samples no larger than largest in
    // magnitude, and on those samples: largest lifted by the largest sum of one phase's
    // absolute coefficients (at least 1), with room for the roundings of the running sums. NaN
    // stays NaN.
    float PeakReach(float largest) const;

    // 20 log10 of a linear peak, in dBTP: log10 of the widened value rounded to single, then
    // the product with 20 rounded to single.
    static float ToDbtp(float peak);

private:
    void CreatePhaseTable();
    void SetPhaseGain();
    void CreateTaps();
    void DeleteTaps();

    int channelCount = 0;
    int sampleRate = 0;
    int family = 0;
    int phaseCount = 0;
    int oversampling = 0;
    std::vector<std::unique_ptr<RingBuffer>> taps;
    std::unique_ptr<PhaseEntry[]> phaseTable;
    // The arrays that the entries of phaseTable point to.
    std::vector<std::unique_ptr<float[]>> coefficientArrays;
    // The largest sum of the absolute coefficients of one phase, rounded up to single
    // precision, and at least 1.
    float phaseGain = 1.0f;
};
