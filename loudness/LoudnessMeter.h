#pragma once

#include "loudness/BlockValue.h"
#include "loudness/GateList.h"
#include "loudness/IirState.h"
#include "loudness/MeterCallbacks.h"
#include "loudness/SlidingWindow.h"

#include <memory>
#include <vector>

// One K-weighting stage: denominator a = {1, a1, a2}, numerator b = {b0, b1, b2}, in the
// argument order of SignalMath::FilterBlock.
struct StageCoefficients
{
    float a[3];
    float b[3];
};

// The EBU R128 loudness of one mono, stereo or 5.1 track (ITU-R BS.1770).
//
// The meter holds the K-weighting coefficients for the track's sample rate and each channel's
// filter state; the caller weights every block itself and feeds it in:
//
//     const StageCoefficients c1 = meter.GetStage1Coefficients();
//     IirState s1 = meter.GetStage1State(ch);
//     SignalMath::FilterBlock(block, n, c1.a, 3, c1.b, 3, work1, &s1);   // then stage 2
//     meter.FeedMomentary(ch, work2, n, pos);
//     meter.FeedShortTerm(ch, work2, n, pos);
//
// Each channel has a 400 ms (momentary) and a 3 s (short-term) window, each moving on by a
// quarter of its length. When the window of every channel has delivered its weighted mean
// square (channel weights: position 3 counts 0, positions 4 and 5 count 1.41, others 1), the
// meter reports the track's loudness in LUFS through the callbacks, with the position of the
// feed during which the windows ran over. While the mode is 1 it also gates each value and
// reports integrated loudness (LUFS) and loudness range (LU), with position 0. Silence reads
// minus infinity, which never enters the gating.
//
// The caller guarantees: Init once, right after construction, with one of the six supported
// rates (any other takes the 48 kHz coefficients); every channel of the track fed blocks of the
// same length at the same positions, in channel order, since parts are counted rather than
// matched by channel. Feeds for a channel outside the track, or before Init, are ignored.
// Results are delivered synchronously inside the feeds. Not thread-safe; not copyable.
class LoudnessMeter
{
public:
    LoudnessMeter(MeterCallbacks callbacks, int trackIndex, void* owner);
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;
    ~LoudnessMeter();

    // sampleRate in Hz, channelCount 1, 2 or 6. Throws std::invalid_argument for a rate that
    // gives an empty window or one too long to count (below 3 Hz or above 715 MHz).
    void Init(int sampleRate, int channelCount);

    StageCoefficients GetStage1Coefficients() const;
    StageCoefficients GetStage2Coefficients() const;

    // A copy sharing the channel's histories: filtering through it advances the meter's
    // state. Valid until the meter is destroyed. Throws std::out_of_range for a channel
    // outside the track.
    IirState GetStage1State(int channel) const;
    IirState GetStage2State(int channel) const;

    // n K-weighted samples of the channel at its position in the track; pos is the position,
    // in frames of the pass, of the block's last frame.
    void FeedMomentary(int channel, const float* block, int n, int pos);
    void FeedShortTerm(int channel, const float* block, int n, int pos);

    // 1: gating on; any other value: off. A change of mode empties every window.
    void SetMode(int mode);
    int GetMode() const { return mode; }

    // Forgets the values gated so far; windows, parts and last values stay.
    void ClearGating();

    // True when a gating update has run out of memory since the last call, which clears it.
    // That value was reported but not gated; its set of parts is dropped as usual, and the feed
    // goes on, so every window takes all its samples and the meter stays in step. A caller
    // that feeds the meter raises the failure once it has fed the block to every channel.
    bool TakeGatingFailure();

private:
    using Windows = std::vector<std::unique_ptr<SlidingWindow>>;
    using Parts = std::vector<BlockValue>;

    void SelectCoefficients();
    void CreateWindows();
    void ClearParts();
    void CreateFilterStates();

    static void OnMomentaryWindow(float meanSquare, int channel, LoudnessMeter* meter, int pos);
    static void OnShortTermWindow(float meanSquare, int channel, LoudnessMeter* meter, int pos);
    static float Weighted(float meanSquare, int channel);

    void AddMomentaryPart(float value, int pos);
    void AddShortTermPart(float value, int pos);
    void AddPart(Parts& parts, int& partCount, BlockValue part, void (LoudnessMeter::*compute)());
    void ComputeMomentary();
    void ComputeShortTerm();
    void Combine(Parts& parts, BlockValue& latest, MeterCallback report,
                 void (LoudnessMeter::*updateGating)());

    void Gate(void (LoudnessMeter::*updateGating)());
    void UpdateIntegrated();
    void UpdateLoudnessRange();
    void Report(MeterCallback callback, const BlockValue& value) const;

    static void Feed(const Windows& windows, int channel, const float* block, int n, int pos);
    static IirState StateOf(const std::vector<IirState>& states, int channel);

    void DetachWindows();
    void DeleteWindows();
    void ClearCallbacks();
    void FreeFilterStates();

    int channelCount;
    int sampleRate;
    int mode;
    int trackIndex;
    Windows momentaryWindows;
    Windows shortTermWindows;
    Parts momentaryParts;
    Parts shortTermParts;
    std::vector<IirState> stage1States;
    std::vector<IirState> stage2States;
    GateList integratedGate;
    GateList rangeGate;
    BlockValue momentary;
    BlockValue shortTerm;
    BlockValue integrated;
    BlockValue loudnessRange;
    int momentaryPartCount;
    int shortTermPartCount;
    MeterCallbacks callbacks;
    void* owner;
    float stage1A[3];
    float stage1B[3];
    float stage2A[3];
    float stage2B[3];
    bool gatingFailed = false;
};
