#pragma once

#include "driver/TrackResult.h"
#include "log/LogRecord.h"
#include "tests/reference/PlainGating.h"
#include "tests/support/PluginJob.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class LoudnessMeter;
class TruePeakMeter;
class TruePeakLimiter;

// A job as its parameter document and its input format set it up.
struct JobSetup
{
    int sampleRate = 48000;
    int channelCount = 2; // input channels
    int groups = 1;
    std::array<int, 4> layoutCodes = {2, 2, 2, 2};
    int passes = 2;            // 2: analysis, then processing; 1: analysis only
    int normalisationMode = 0; // 0 programme loudness, 1 maximum short-term loudness
    float targetLoudness = -23.0f;
    float targetShortTermLoudness = -20.0f;
    float targetMaxTruePeak = -1.0f;
    int timeCodeRate = 25; // frames per second of the log's time codes, 0 for milliseconds
};

// The tracks of a layout code 1 to 8: their channel counts, in channel order.
const std::vector<int>& TracksOfLayout(int code);

// What one pass gives: the audio returned, each track's results as they stand when the last
// unit has been delivered, and the records handed to the log when the pass ends.
struct PassResults
{
    Channels output;
    std::vector<TrackResult> results;
    std::vector<LogRecord> records;
};

// The whole job in its plainest form, for the test to compare the plug-in with: frame by frame
// and channel by channel, every block weighted with SignalMath::FilterBlock and oversampled
// with SignalMath::Upsample, every frame of a limited track through each step of its
// TruePeakLimiter, and integrated loudness and loudness range gated afresh from every value.
// No shortcut: a frame or block is never skipped for being unable to matter. It keeps the
// plug-in's decided behaviour: unprocessed samples come back bit for bit, a track whose
// programme loudness was never measured keeps its level, a limited frame without a peak keeps
// the limiter's gain, the processing pass interpolates from empty taps, and the blocks a pass
// ends on, shorter than a block, count for the true peak at the pass's last frame.
//
//     PlainJob job(setup);                      // the sequence starts
//     PassResults analysis = job.RunPass(0, programme);
//     PassResults processing = job.RunPass(1, programme);
class PlainJob
{
public:
    explicit PlainJob(const JobSetup& setup);
    ~PlainJob();
    PlainJob(const PlainJob&) = delete;
    PlainJob& operator=(const PlainJob&) = delete;

    // Passes run in order from 0; programme holds one array per input channel, all of one
    // length.
    PassResults RunPass(int passIndex, const Channels& programme);

    int TrackCount() const { return static_cast<int>(tracks.size()); }
    // Whether the processing pass limits the track; decided when the analysis pass ends.
    bool Limited(int track) const { return tracks[static_cast<size_t>(track)]->limited; }

private:
    enum class Mode
    {
        Analysis,
        Processing,
        OnePass
    };

    struct Track
    {
        int channels = 0;
        std::unique_ptr<LoudnessMeter> meter;
        std::unique_ptr<TruePeakMeter> truePeakMeter;
        std::unique_ptr<TruePeakLimiter> limiter;
        TrackResult result;
        PlainGating integrated{PlainGating::Kind::Integrated};
        PlainGating range{PlainGating::Kind::Range};
        float gain = 1.0f;
        bool limited = false;
    };

    void CreateTracks();
    void AnalysisFrame(const std::vector<float>& x);
    void OnePassFrame(const std::vector<float>& x);
    void ProcessingFrame(const std::vector<float>& x);
    float FrameGain(Track& track, float peak);
    void Collect(int channel, float sample);
    void MeasureBlock(int channel);
    void MeasureTruePeak(int channel, const std::vector<float>& block, int32_t position);
    void EndPass(int passIndex, PassResults& pass);
    void SetMeterModes(int mode);
    void PrepareProcessPass();
    float GainChange(const TrackResult& result) const;
    std::vector<LogRecord> Records(const char* passName) const;

    static void OnMomentary(float value, int pos, int trackIndex, void* owner);
    static void OnShortTerm(float value, int pos, int trackIndex, void* owner);
    void Report(float value, int pos, float& maximum, int32_t& maximumPos, PlainGating& gating,
                float& gated) const;

    JobSetup setup;
    int blockSize = 0;
    std::vector<int> channelTrack;    // per input channel: its track, -1 for none
    std::vector<int> channelPosition; // per input channel: its position in the track
    std::vector<std::unique_ptr<Track>> tracks;
    bool gatingOn = true; // the meters' mode is 1
    int32_t frameCounter = 0;
    std::vector<std::vector<float>> blocks; // per input channel: the block being collected
    std::vector<std::vector<int16_t>> output;
    std::vector<float> work1;
    std::vector<float> work2;
    std::vector<float> work3;
    std::vector<float> peaks;      // per mapped channel: the frame's peak
    std::vector<float> frameGains; // per track: the frame's gain
};
