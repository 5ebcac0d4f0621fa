#pragma once

#include "driver/ChannelFormatTable.h"
#include "driver/FormatChunks.h"
#include "driver/KWeightingHistories.h"
#include "driver/TrackResult.h"
#include "loudness/SignalMath.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct InfoBuffer;
struct PcmUnit;
struct InstanceInformation;
struct LogRecord;
class AudioPath;
class LoudnessMeter;
class TruePeakMeter;
class TruePeakLimiter;
struct DelayAudioTestAccess;

// The plug-in instance: one per xOpen, destroyed by xClose.
//
// It holds the parameters, the agreed audio format, the channel tables and, while a sequence
// runs, each track's loudness meter, true-peak meter, limiter and results, and the buffers of the
// audio path. The host calls one instance from one thread at a time; it takes no lock.
//
// Calling order it relies on: SetParameter, SetInputInfo, (EnumOutputInfo, SetOutputInfo),
// StartSequence, then per pass StartPass, DeliverPcmUnit/FetchPcmUnit..., EndPass; EndSequence.
// A StartPass while a pass runs abandons that pass: the new one starts clean.
// Every failure is an exception (PluginException, std::bad_alloc, other std exceptions) that the
// exports turn into a status.
class DelayAudio
{
public:
    // Only input channels 0 .. 31 (four groups of eight) can belong to a track.
    static constexpr int kMappedChannels = kMaxGroups * kGroupChannels;
    // The widest track: 5.1.
    static constexpr int kMaxTrackChannels = 6;

    DelayAudio();
    ~DelayAudio();
    DelayAudio(const DelayAudio&) = delete;
    DelayAudio& operator=(const DelayAudio&) = delete;

    // The same for every instance, so a host may ask before it opens one.
    static void GetInstanceInformation(InstanceInformation* info);
    static void GetParameterScheme(InfoBuffer** out);
    static void EnumInputInfo(InfoBuffer** out);

    void GetErrorMessage(InfoBuffer** out);

    void SetParameter(const char* xml);

    void SetInputInfo(InfoBuffer* format);
    void EnumOutputInfo(InfoBuffer** out) const;
    void SetOutputInfo(InfoBuffer* format) const;

    void StartSequence();
    void EndSequence();
    void StartPass(const int32_t* passInfo);
    void DeliverPcmUnit(PcmUnit* unit, int32_t* outputReady);
    void FetchPcmUnit(PcmUnit** out, int32_t* more);
    void EndPass();

    // Channel groups: returns the number of tracks, or -1 for a bad layout code or group count.
    int32_t ConfigureChannels(int32_t groupCount, std::array<int32_t, kMaxGroups> layoutCodes);
    // True with both outputs written when the input channel belongs to a track.
    bool LookupChannel(int32_t channel, int32_t* positionInTrack, int32_t* track) const;

    // The running sequence's result of a track, where the result callbacks write; null for a
    // track the sequence does not have.
    TrackResult* ResultOfTrack(int trackIndex);

private:
    friend struct DelayAudioTestAccess;

    int32_t ChannelCount() const { return inputFormat.channelCount; }

    void CheckSequenceLimits() const;
    void CreateTracks();
    void ReleaseTracks();
    void CreateChannelBuffers(uint32_t channelCount);
    void DeleteChannelBuffers();
    void ClearChannelBuffers();
    void ResetMeasurement();

    // The per-unit work of a delivery (DelayAudioAudioPath.cpp).
    friend class AudioPath;
    void RefuseOutsidePass() const;
    enum class DeliveryMode
    {
        Analysis,   // first pass of a two-pass job: measured, nothing returned
        Processing, // later passes of a two-pass job: gained, limited, returned and measured
        OnePass     // analysis-only job: measured and returned unchanged
    };
    DeliveryMode ModeOfPass(int32_t index) const;
    void StartFilters(DeliveryMode mode);
    void MeasureEndOfPass();

    void SetMeterModes(int mode);
    float GainChange(const TrackResult& result) const;
    LogRecord MakeLogRecord(const std::string& passName, size_t track, int32_t firstChannel) const;
    void PrepareProcessPass();
    void LogPassResults(std::string passName);

    std::vector<TrackResult> results;
    LpcmFormat inputFormat;
    VideoFormat videoFormat;
    std::string logPath;
    std::string logFileName;
    std::string logEntryName;
    int32_t numberOfPasses = 0;
    int32_t passIndex = 0;
    std::string errorMessage;
    float frameRate = 0.0f;
    float targetLoudness = 0.0f;
    float targetShortTermLoudness = 0.0f;
    float targetMaxTruePeak = 0.0f;
    std::vector<float> trackGains;
    SignalMath dsp;
    std::vector<std::unique_ptr<LoudnessMeter>> loudnessMeters;
    std::vector<std::unique_ptr<TruePeakMeter>> truePeakMeters;
    std::vector<std::unique_ptr<TruePeakLimiter>> limiters;
    int32_t blockSize = 0;
    int32_t sampleRate = 0;
    int32_t timeCodeRate = 0;
    std::vector<int32_t> trackChannelCounts;
    // The measurement's scratch, shared by every track since tracks are measured one at a
    // time: the outputs of the first and the second K-weighting stage of the blocks of one
    // track's channels (blockSize floats for each of kMaxTrackChannels, channel after
    // channel), and one oversampled block (the oversampling factor times blockSize floats).
    std::unique_ptr<float[]> work1;
    std::unique_ptr<float[]> work2;
    std::unique_ptr<float[]> work3;
    std::vector<std::vector<float>> channelBlocks;
    std::vector<std::vector<float>> channelOutput;
    int32_t normalisationMode = 0;
    std::vector<bool> trackNeedsLimiter;
    int32_t frameCounter = 0;
    std::array<int32_t, kMappedChannels> channelPosInTrack;
    std::array<int32_t, kMappedChannels> channelTrack;
    int32_t numberOfGroups = 0;
    int32_t trackCount = -1; // -1 until a configuration without a bad code

    // Per track: the K-weighting histories as the last analysis left them, where every
    // processing pass starts its filters.
    std::vector<KWeightingHistories> processingStart;

    // Where the host is in the calling order, so that calls out of order are refused.
    bool sequenceRunning = false;
    bool passRunning = false;
    // Whether trackGains and trackNeedsLimiter were decided by an analysis pass of the running
    // sequence that ended successfully: only then may a processing pass start.
    bool gainsDecided = false;
};
