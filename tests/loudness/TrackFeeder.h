#pragma once

#include "loudness/LoudnessMeter.h"
#include "loudness/SignalMath.h"

#include <vector>

// A LoudnessMeter started as the instance starts it (Init, ClearGating, gating on) whose
// reports are recorded per kind, in order.
class RecordingMeter
{
public:
    struct Report
    {
        float value;
        int pos;
        int trackIndex;
    };

    RecordingMeter(int sampleRate, int channelCount, int trackIndex = 0)
        : meter(Callbacks(), trackIndex, this)
    {
        meter.Init(sampleRate, channelCount);
        meter.ClearGating();
        meter.SetMode(1);
    }
    RecordingMeter(const RecordingMeter&) = delete;
    RecordingMeter& operator=(const RecordingMeter&) = delete;

    LoudnessMeter meter;
    std::vector<Report> momentary, shortTerm, integrated, loudnessRange;

private:
    static MeterCallbacks Callbacks()
    {
        return {&Record<&RecordingMeter::momentary>, &Record<&RecordingMeter::shortTerm>,
                &Record<&RecordingMeter::integrated>, &Record<&RecordingMeter::loudnessRange>};
    }

    template <std::vector<Report> RecordingMeter::*list>
    static void Record(float value, int pos, int trackIndex, void* owner)
    {
        (static_cast<RecordingMeter*>(owner)->*list).push_back({value, pos, trackIndex});
    }
};

// Drives a RecordingMeter over a whole track the way the driver does: samples are collected
// per channel into blocks of the job's block size B; each complete block of each channel, in
// track order, is K-weighted in two stages through the meter's coefficients and state copies
// and fed to both windows with the position k * B + B - 1 of block k.
class TrackFeeder : public RecordingMeter
{
public:
    TrackFeeder(int sampleRate, int channelCount, int trackIndex = 0)
        : RecordingMeter(sampleRate, channelCount, trackIndex), blockSize(BlockSizeOf(sampleRate)),
          pending(channelCount), work1(blockSize), work2(blockSize)
    {
    }

    // sampleRate * 0.005f taken in double precision and truncated: 239 at 48 kHz.
    static int BlockSizeOf(int sampleRate) { return static_cast<int>(double(sampleRate) * 0.005f); }

    // One array per channel of the track, all of the same length; an unfinished block waits
    // for the next call.
    void Feed(const std::vector<std::vector<float>>& channels)
    {
        for (size_t f = 0; f < channels[0].size(); ++f)
        {
            for (size_t ch = 0; ch < pending.size(); ++ch)
                pending[ch].push_back(channels[ch][f]);
            if (pending[0].size() == static_cast<size_t>(blockSize))
                FeedBlock();
        }
    }

    // The same signal on every channel.
    void FeedAll(const std::vector<float>& signal)
    {
        Feed(std::vector<std::vector<float>>(pending.size(), signal));
    }

    const int blockSize;

private:
    void FeedBlock()
    {
        const int pos = blocksFed * blockSize + blockSize - 1;
        const StageCoefficients c1 = meter.GetStage1Coefficients();
        const StageCoefficients c2 = meter.GetStage2Coefficients();
        for (size_t ch = 0; ch < pending.size(); ++ch)
        {
            const int channel = static_cast<int>(ch);
            IirState s1 = meter.GetStage1State(channel);
            IirState s2 = meter.GetStage2State(channel);
            SignalMath::FilterBlock(pending[ch].data(), blockSize, c1.a, 3, c1.b, 3, work1.data(),
                                    &s1);
            SignalMath::FilterBlock(work1.data(), blockSize, c2.a, 3, c2.b, 3, work2.data(), &s2);
            meter.FeedMomentary(channel, work2.data(), blockSize, pos);
            meter.FeedShortTerm(channel, work2.data(), blockSize, pos);
            pending[ch].clear();
        }
        ++blocksFed;
    }

    std::vector<std::vector<float>> pending;
    std::vector<float> work1, work2;
    int blocksFed = 0;
};
