#pragma once

#include "loudness/PhaseEntry.h"
#include "loudness/TruePeakMeter.h"

#include <limits>
#include <vector>

// Look-ahead true-peak limiter for one track. Levels are in dB relative to a sample value of
// 1.0 (dBTP); gains are linear.
//
// Every frame, each channel's sample goes into a 12-sample peak history, where the true-peak
// meter's interpolation phases find its true peak, and into a delay line that gives it back
// 95 frames later. The largest peak of the track's channels, in dB, passes a soft-knee gain
// computer (threshold, ratio 100, knee 12 dB); the reduction is held by a detector with
// instant attack and a 0.7 s release (to 1/e) and turned into one linear gain for every
// channel, applied to the delayed samples. A reduction thus starts 95 frames before the sample
// that caused it leaves the delay. One frame of a track with channels c and detector 0:
//
//     for each c: PushPeakHistory(x[c], c); PushDelay(x[c], c);
//                 g = max(g, |TruePeak(c, meter.GetPhaseCount(), meter.GetPhaseTable())|);
//     frameGain = FrameGain(g);
//     for each c: y[c] = Delayed(c) * frameGain;
//
// A frame whose peaks are all 0 leaves the detector as it is and keeps the last frame gain:
// the delay line may still hold up to 95 frames of signal from before it.
//
// The ceiling, 0.2 dB above the threshold, is the most a frame's true peak may read. Above the
// knee the gain computer still lets 0.01 dB through per dB of input, and the held reduction
// releases while a frame waits in the delay line; past about 15 dB of reduction the two let
// the frame out above the ceiling. So the gain a frame leaves with is lowered further where a
// frame whose history holds it (it and the 11 frames after it) read more above the ceiling
// than the detector then takes off: by that excess, no more. Every other frame leaves with the
// detector's gain as it is; the detector never sees the lowered gain.
//
// LimitStretch runs that frame loop for a stretch of frames at once, with the same results bit
// for bit, the detector's values included, taking shortcuts where its own history and knee
// show them safe.
//
// Callers guarantee: Init before anything else; channel and detector indexes below the channel
// count given to Init (they are not checked); a peak above 0 for ToDecibels. Every Init
// appends a further set of per-channel entries; all operations address entries from index 0,
// so a second Init leaves the first set, with whatever it holds, in use.
//
// Owned by one track; used from one thread at a time.
class TruePeakLimiter
{
public:
    static constexpr int kHistoryLength = 12;
    static constexpr int kDelayLength = 96; // a sample leaves 95 pushes after it entered
    // What LimitStretch takes at most at a time.
    static constexpr int kStretchFrames = 16;
    static constexpr int kStretchChannels = 8;
    // The ceiling lies this far above the threshold.
    static constexpr float kCeilingMarginDb = 0.2f;

    // Appends channelCount entries of zeros to every per-channel member, then sets the rate,
    // attack 0 s, release 0.7 s, threshold -1 dB, ratio 100, knee 12 dB and make-up 0 dB.
    void Init(int channelCount, int sampleRate);

    // Sets the threshold, and the ceiling kCeilingMarginDb above it.
    void SetThreshold(float dB);

    // Every history, delay line and detector entry back to zeros, as Init made them, so that
    // the limiter behaves as freshly initialised; the rate, the coefficients and the settings
    // stay.
    void Reset();

    void PushPeakHistory(float sample, int channel);
    void PushDelay(float sample, int channel);

    // The sample pushed 95 pushes before the most recent one; 0 during the first 95 pushes.
    float Delayed(int channel) const { return delayLine[channel].Oldest(); }

    // Largest absolute value of the phases evaluated on the channel's history and of its
    // newest sample (linear, >= 0 for finite samples), so that every sample is seen as it
    // enters. phases holds phaseCount entries of up to kHistoryLength coefficients each; with
    // no phases it is the absolute value of the newest sample.
    float TruePeak(int channel, int phaseCount, const PhaseEntry* phases) const;

    // One frame's linear gain on detector 0 from the largest true peak g of the track's
    // channels: if g > 0, ToDecibels, ComputeGain, ComputeReduction and Detect; then the gain
    // the detector holds (HeldFrameGain), kept under the ceiling (CeilingGain with the frame's
    // level, or with none when g is 0). A frame whose peaks are all 0 thus keeps the last
    // frame's gain, exactly 1 before the detector has ever run, unless the ceiling lowers it.
    float FrameGain(float peak);
    // ComputeControl and ComputeLinearGain on detector 0; returns Gain(0).
    float HeldFrameGain();
    // Once per frame, after the frame's pushes and detector steps: notes by how much the
    // level of the frame that entered last (its largest true peak in dB; kNoLevel for a frame
    // without a peak) passes the ceiling, and returns the gain for the frame leaving the delay
    // line: gain, the detector's, or the lower one that brings every frame whose history holds
    // the leaving frame down to the ceiling.
    float CeilingGain(float gain, float levelDb)
    {
        const auto excess = static_cast<float>(double(levelDb) - ceilingDb);
        const auto takenOff = static_cast<float>(-double(controlDb[0]));
        if (ceilingExcess.Idle() && !MayPassCeiling(excess, takenOff))
            return gain;
        return GainUnderCeiling(gain, excess, takenOff);
    }
    static constexpr float kNoLevel = -std::numeric_limits<float>::infinity();
    // CeilingGain for a frame without a peak, or with one below the knee, which lies under
    // the ceiling.
    float QuietCeilingGain(float gain)
    {
        if (ceilingExcess.Idle())
            return gain;
        return GainUnderCeiling(gain, kNoLevel, static_cast<float>(-double(controlDb[0])));
    }

    // frames frames (1 .. kStretchFrames) of channels channels (1 .. kStretchChannels) through
    // the frame loop above, with the meter's phases: gained[k][i] is channel k's gained sample
    // of frame i; out[k][i] receives Delayed(k) times frame i's gain, rounded to single.
    void LimitStretch(const float* const* gained, int channels, int frames,
                      const TruePeakMeter& meter, float* const* out);

    void ToDecibels(float peak, int detector);
    void ComputeGain(float level, int detector);
    void ComputeReduction(int detector);
    void Detect(float reduction, int detector);
    void ComputeControl(int detector);
    void ComputeLinearGain(int detector);

    // The detector as the frame loop leaves it, after LimitStretch too: level, computed level
    // and reduction of the last frame that had a peak, held and smoothed reduction, and gain.
    float LevelDb(int detector) const
    {
        return QuietLevelPending(detector) ? deferred.LevelDb() : levelDb[detector];
    }
    float ComputedDb(int detector) const
    {
        return QuietLevelPending(detector) ? deferred.LevelDb() : computedDb[detector];
    }
    float ReductionDb(int detector) const { return reductionDb[detector]; }
    float HeldDb(int detector) const { return heldDb[detector]; }
    float SmoothedDb(int detector) const { return smoothedDb[detector]; }
    float Gain(int detector) const { return gain[detector]; }
    float AttackCoeff() const { return attackCoeff; }
    float ReleaseCoeff() const { return releaseCoeff; }
    float ThresholdDb() const { return thresholdDb; }

private:
    // A channel's newest samples, newest first. Each sample is stored twice, kHistoryLength
    // slots apart, so that the whole history always lies in one run of slots.
    class PeakHistory
    {
    public:
        void Push(float sample)
        {
            newest = (newest == 0 ? kHistoryLength : newest) - 1;
            slots[newest] = sample;
            slots[newest + kHistoryLength] = sample;
        }
        // kHistoryLength samples, newest first.
        const float* NewestFirst() const { return slots + newest; }

    private:
        float slots[2 * kHistoryLength] = {};
        int newest = 0;
    };

    // A channel's last kDelayLength samples in a ring; the slot to be written next holds the
    // oldest.
    class DelayLine
    {
    public:
        void Push(float sample)
        {
            slots[next] = sample;
            next = next + 1 == kDelayLength ? 0 : next + 1;
        }
        float Oldest() const { return slots[next]; }

    private:
        float slots[kDelayLength] = {};
        int next = 0;
    };

    // The level of a quiet stretch's last frame with a peak: below the knee, where the gain
    // computer passes it unchanged and the reduction is 0. No frame needs it, so the stretch
    // keeps the frame's histories and phases and the level is worked out only when it is read,
    // or settled into the detector before a frame step replaces it.
    class DeferredLevel
    {
    public:
        static constexpr int kMaxPhases = TruePeakMeter::kMaxPhases;

        void Keep(const std::vector<PeakHistory>& histories, int channels,
                  const TruePeakMeter& meter);
        bool Pending() const { return pending; }
        void Drop() { pending = false; }
        float LevelDb() const;

    private:
        bool pending = false;
        int channels = 0;
        int phaseCount = 0;
        float histories[kStretchChannels][kHistoryLength] = {};
        float coefficients[kMaxPhases][kHistoryLength] = {};
    };

    // What the frames in the delay line read above the ceiling, aligned with the delay lines,
    // and, for a quick answer when none needs more than the detector takes off, the largest of
    // them.
    class CeilingExcess
    {
    public:
        // True when no frame in the delay line may pass the ceiling: the excesses are not kept
        // then, and the next Push starts afresh.
        bool Idle() const { return count == 0; }
        // The excess of the frame that entered last, in dB, or kNoLevel for a frame that
        // cannot pass the ceiling.
        void Push(float excessDb);
        // The largest excess of all frames in the delay line; 0 when none passes the ceiling.
        float Largest() const { return count == 0 ? 0.0f : excess[queue[head]]; }
        // The largest excess of the frames whose histories hold the oldest frame.
        float OfLeavingFrame() const;

    private:
        // Each excess is stored twice, kDelayLength slots apart, so that the frames from the
        // oldest on always lie in one run of slots.
        float excess[2 * kDelayLength] = {};
        int oldest = 0; // after a push, the slot of the frame leaving the delay line
        // The frames that may still be the largest of those after them: slots, their excesses
        // falling from the first to the last, kept in a ring of kDelayLength.
        int queue[kDelayLength] = {};
        int head = 0;
        int count = 0;
    };

    bool QuietLevelPending(int detector) const { return detector == 0 && deferred.Pending(); }
    // Keeps the level of the frame that entered last, which lies below the knee.
    void DeferQuietLevel(int channels, const TruePeakMeter& meter);
    // The deferred level, if any, into detector 0, as the frame steps would have left it.
    void SettleQuietLevel()
    {
        if (deferred.Pending())
            SettleDeferredLevel();
    }
    void SettleDeferredLevel();

    // The kHistoryLength - 1 newest samples of the channel's history, oldest first.
    void CopyTail(int channel, float* tail) const;
    // True when the gain computer passes a level unchanged: more than half the knee below
    // the threshold.
    bool BelowKnee(float level) const;
    // The soft-knee gain computer's output level for an input level.
    float GainComputer(float level) const;
    static float Reduction(float level, float computed);
    // 10 raised to a twentieth of a level in dB.
    static float LinearGain(float controlDb);
    // Whether a frame that reads excess dB above the ceiling, when the detector takes takenOff
    // dB off, can pass the ceiling before it leaves the delay line: the held reduction falls
    // by no more than the release over the delay line meanwhile, and only a deeper one
    // replaces it.
    bool MayPassCeiling(float excess, float takenOff) const
    {
        return excess > static_cast<float>(double(takenOff) * releaseOverDelay);
    }
    float GainUnderCeiling(float gain, float excess, float takenOff);

    // Only Init sets the time constants: they stay fixed for the limiter's life.
    void SetAttack(float seconds);
    void SetRelease(float seconds);
    float SmoothingCoeff(float seconds) const;

    std::vector<float> reductionDb;
    std::vector<float> levelDb;
    std::vector<float> computedDb;
    std::vector<float> smoothedDb;
    std::vector<float> heldDb;
    std::vector<float> controlDb;
    std::vector<float> gain;
    std::vector<PeakHistory> peakHistory;
    std::vector<DelayLine> delayLine;
    DeferredLevel deferred;
    CeilingExcess ceilingExcess;
    int sampleRate = 0;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float releaseOverDelay = 0.0f;
    float thresholdDb = 0.0f;
    float ceilingDb = 0.0f;
    float ratio = 0.0f;
    float kneeDb = 0.0f;
    float makeupDb = 0.0f;
};
