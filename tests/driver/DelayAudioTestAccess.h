/*
 * Gives tests direct read and write access to one DelayAudio instance's private members through
 * the reference it holds. The read accessors return references to the live members, so each read
 * shows the instance's state at the moment it is made. The setters write single fields straight
 * into the instance, so a test can set targets, log settings, frame rate, time-code rate and the
 * frame counter without negotiating a format. Configure sets the pass count, the track layout, the
 * input format, the sample rate and the block size together.
 */
#pragma once

#include "driver/DelayAudio.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Test-only window into an instance's private state.
struct DelayAudioTestAccess
{
    // Every accessor reads or writes through this reference, so the access object must not outlive
    // the instance it wraps.
    DelayAudio& audio;

    const std::vector<TrackResult>& Results() const { return audio.results; }
    // The non-const overload lets a test plant measured values into a track's result before a pass
    // ends.
    std::vector<TrackResult>& Results() { return audio.results; }
    const std::vector<int32_t>& TrackChannelCounts() const { return audio.trackChannelCounts; }
    int32_t TrackCount() const { return audio.trackCount; }
    int32_t NumberOfGroups() const { return audio.numberOfGroups; }
    int32_t PassIndex() const { return audio.passIndex; }
    int32_t FrameCounter() const { return audio.frameCounter; }
    int32_t BlockSize() const { return audio.blockSize; }
    int32_t SampleRate() const { return audio.sampleRate; }
    int32_t TimeCodeRate() const { return audio.timeCodeRate; }
    const LpcmFormat& InputFormat() const { return audio.inputFormat; }
    const VideoFormat& Video() const { return audio.videoFormat; }
    const std::vector<std::unique_ptr<LoudnessMeter>>& Meters() const
    {
        return audio.loudnessMeters;
    }
    const std::vector<std::unique_ptr<TruePeakMeter>>& TruePeakMeters() const
    {
        return audio.truePeakMeters;
    }
    const std::vector<std::unique_ptr<TruePeakLimiter>>& Limiters() const { return audio.limiters; }
    // An n of 1 selects work1 and 2 selects work2; any other value, including 0 or a negative
    // number, selects work3.
    const float* Work(int n) const
    {
        return n == 1 ? audio.work1.get() : n == 2 ? audio.work2.get() : audio.work3.get();
    }
    const std::vector<std::vector<float>>& ChannelBlocks() const { return audio.channelBlocks; }
    const std::vector<std::vector<float>>& ChannelOutput() const { return audio.channelOutput; }
    const std::vector<float>& TrackGains() const { return audio.trackGains; }
    const std::vector<bool>& TrackNeedsLimiter() const { return audio.trackNeedsLimiter; }
    float FrameRate() const { return audio.frameRate; }
    float TargetLoudness() const { return audio.targetLoudness; }
    float TargetShortTermLoudness() const { return audio.targetShortTermLoudness; }
    float TargetMaxTruePeak() const { return audio.targetMaxTruePeak; }
    int32_t NormalisationMode() const { return audio.normalisationMode; }
    int32_t NumberOfPasses() const { return audio.numberOfPasses; }
    const std::string& LogPath() const { return audio.logPath; }
    const std::string& LogFileName() const { return audio.logFileName; }
    const std::string& LogEntryName() const { return audio.logEntryName; }
    bool SequenceRunning() const { return audio.sequenceRunning; }

    // The frame rate that the parameter document would set, for the time-code rate rule.
    void SetFrameRate(float rate) { audio.frameRate = rate; }

    // The parameters of normalisation and logging, as the parameter document would set them.
    void SetTargets(float loudness, float shortTermLoudness, float maxTruePeak, int32_t mode)
    {
        audio.targetLoudness = loudness;
        audio.targetShortTermLoudness = shortTermLoudness;
        audio.targetMaxTruePeak = maxTruePeak;
        audio.normalisationMode = mode;
    }
    void SetLogSettings(std::string path, std::string fileName, std::string entryName)
    {
        audio.logPath = std::move(path);
        audio.logFileName = std::move(fileName);
        audio.logEntryName = std::move(entryName);
    }
    void SetTimeCodeRate(int32_t rate) { audio.timeCodeRate = rate; }
    void SetFrameCounter(int32_t frames) { audio.frameCounter = frames; }

    // Sets the members that the parameter document and the input format would set.
    void Configure(int32_t rate, int32_t channels, int32_t groups, std::array<int32_t, 4> codes,
                   int32_t passes = 2)
    {
        // Set first; when the caller gives no count, it defaults to two passes.
        audio.numberOfPasses = passes;
        // The track count is whatever ConfigureChannels returns for these groups and channel
        // codes.
        audio.trackCount = audio.ConfigureChannels(groups, codes);
        audio.inputFormat.sampleRate = rate;
        audio.inputFormat.channelCount = channels;
        audio.sampleRate = rate;
        // The float 0.005f lies slightly below 0.005, and the product is truncated. At 48000 Hz it
        // comes to just under 240, so the block is 239 samples and not 240.
        audio.blockSize = static_cast<int32_t>(double(rate) * double(0.005f));
    }
};
