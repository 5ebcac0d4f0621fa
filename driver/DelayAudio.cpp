#include "driver/DelayAudio.h"

#include "driver/FormatLimits.h"
#include "driver/ResultCallbacks.h"
#include "interface/PluginException.h"
#include "loudness/LoudnessMeter.h"
#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"

#include <algorithm>
#include <cstring>

namespace
{

template <typename T> void DeleteInTrackOrder(std::vector<std::unique_ptr<T>>& objects)
{
    for (std::unique_ptr<T>& object : objects)
        object.reset();
    objects.clear();
}

} // namespace

DelayAudio::DelayAudio()
{
    std::memset(&inputFormat, 0, sizeof inputFormat);
    std::memset(&videoFormat, 0, sizeof videoFormat);
    channelPosInTrack.fill(-1);
    channelTrack.fill(-1);
    ProcessMeterCallbacks();
}

DelayAudio::~DelayAudio()
{
    ReleaseTracks();
}

TrackResult* DelayAudio::ResultOfTrack(int trackIndex)
{
    if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= results.size())
        return nullptr;
    return &results[static_cast<size_t>(trackIndex)];
}

void DelayAudio::StartSequence()
{
    sequenceRunning = false;
    passRunning = false;
    gainsDecided = false;
    ReleaseTracks();
    CreateTracks();
    for (std::unique_ptr<LoudnessMeter>& meter : loudnessMeters)
    {
        meter->ClearGating();
        meter->SetMode(1);
    }
    for (TrackResult& result : results)
        result.Reset();
    CreateChannelBuffers(static_cast<uint32_t>(ChannelCount()));
    sequenceRunning = true;
}

// The tracks, meters and buffers are built from the format and the layout; a host that never
// agreed them, or agreed values outside what they can serve, gets a refusal before anything
// is made.
void DelayAudio::CheckSequenceLimits() const
{
    const auto refuse = []
    { throw PluginException(PLENIO_STATUS_FAILED, "Unsupported format or channel layout"); };
    if (!IsSupportedSampleRate(sampleRate) || blockSize <= 0)
        refuse();
    if (ChannelCount() < 1 || ChannelCount() > kMaxUnitChannels)
        refuse();
    if (numberOfGroups < 1 || numberOfGroups > kMaxGroups)
        refuse();
    for (int32_t channel = ChannelCount(); channel < kMappedChannels; ++channel)
        if (channelTrack[static_cast<size_t>(channel)] != -1)
            refuse();
}

void DelayAudio::CreateTracks()
{
    if (trackCount == -1)
        throw PluginException(PLENIO_STATUS_FAILED,
                              "Incorrect initialization of input channels tables!");
    CheckSequenceLimits();

    for (size_t t = 0; t < trackChannelCounts.size(); ++t)
    {
        const int32_t n = trackChannelCounts[t];
        results.emplace_back();

        auto meter =
            std::make_unique<LoudnessMeter>(ProcessMeterCallbacks(), static_cast<int>(t), this);
        meter->Init(sampleRate, n);
        loudnessMeters.push_back(std::move(meter));

        auto truePeak = std::make_unique<TruePeakMeter>();
        truePeak->Init(sampleRate, n);
        truePeakMeters.push_back(std::move(truePeak));

        auto limiter = std::make_unique<TruePeakLimiter>();
        limiter->Init(n, sampleRate);
        limiters.push_back(std::move(limiter));
    }

    const size_t block = static_cast<size_t>(blockSize);
    const size_t oversampling = static_cast<size_t>(truePeakMeters.front()->GetOversampling());
    // Not cleared: every measurement writes them before reading.
    work1.reset(new float[kMaxTrackChannels * block]);
    work2.reset(new float[kMaxTrackChannels * block]);
    work3.reset(new float[oversampling * block]);
}

void DelayAudio::ReleaseTracks()
{
    results.clear();
    processingStart.clear();
    DeleteInTrackOrder(loudnessMeters);
    DeleteInTrackOrder(truePeakMeters);
    DeleteInTrackOrder(limiters);
    work1.reset();
    work2.reset();
    work3.reset();
}

void DelayAudio::EndSequence()
{
    sequenceRunning = false;
    passRunning = false;
    ReleaseTracks();
    ClearChannelBuffers();
    DeleteChannelBuffers();
}

// A processing pass needs the gains of this sequence's analysis, so it is refused at its start
// rather than unit by unit: the refusal changes nothing, and no pass runs that could log
// results of audio processed with gains of another job. A new analysis pass replaces the gains.
void DelayAudio::StartPass(const int32_t* passInfo)
{
    if (passInfo == nullptr || !sequenceRunning)
        throw PluginException(PLENIO_STATUS_FAILED, "Pass started outside a sequence");
    const DeliveryMode mode = ModeOfPass(passInfo[0]);
    if (mode == DeliveryMode::Processing && !gainsDecided)
        throw PluginException(PLENIO_STATUS_FAILED,
                              "Processing pass without gains from this sequence's analysis");
    if (mode == DeliveryMode::Analysis)
        gainsDecided = false;
    passIndex = passInfo[0];
    frameCounter = 0;
    // A pass started while another runs (a host's cancel or retry) replaces it: the blocks and
    // the output that the abandoned pass left are dropped unmeasured, and nothing is logged or
    // decided for it.
    ClearChannelBuffers();
    ResetMeasurement();
    StartFilters(mode);
    // A processing pass limits its own audio only: what an earlier processing pass of the
    // sequence left in the delay lines, histories and detectors is not part of it.
    if (mode == DeliveryMode::Processing)
        for (std::unique_ptr<TruePeakLimiter>& limiter : limiters)
            limiter->Reset();
    passRunning = true;
}

// Every pass measures its own audio only: its results, the gating's block lists, the loudness
// windows (emptied by the change of mode) and the true-peak taps start empty, with gating on;
// interpolating a pass's first samples against the end of another pass would report peaks that
// its audio never has.
void DelayAudio::ResetMeasurement()
{
    for (TrackResult& result : results)
        result.Reset();
    for (std::unique_ptr<TruePeakMeter>& meter : truePeakMeters)
        meter->ClearTaps();
    for (std::unique_ptr<LoudnessMeter>& meter : loudnessMeters)
    {
        meter->ClearGating();
        meter->SetMode(0);
        meter->SetMode(1);
    }
}

// Every pass of a kind starts its K-weighting where the first of its kind does, whatever ran
// before it: an analysis, and a one-pass job's pass, from silence as in a new sequence; a
// processing pass from the end of the analysis that decided its gains, as the pass right
// after it does. So a pass run again, or started again after an abandoned one, reads exactly
// as the first.
void DelayAudio::StartFilters(DeliveryMode mode)
{
    for (size_t t = 0; t < loudnessMeters.size(); ++t)
    {
        if (mode == DeliveryMode::Processing)
            processingStart[t].Restore(*loudnessMeters[t]);
        else
            KWeightingHistories::Clear(*loudnessMeters[t], trackChannelCounts[t]);
    }
}

void DelayAudio::CreateChannelBuffers(uint32_t channelCount)
{
    DeleteChannelBuffers();
    for (uint32_t c = 0; c < channelCount; ++c)
        channelBlocks.emplace_back();
    for (uint32_t c = 0; c < channelCount; ++c)
        channelOutput.emplace_back();
}

void DelayAudio::DeleteChannelBuffers()
{
    channelBlocks.clear();
    channelOutput.clear();
}

// Keeps the per-channel arrays (and their storage) for the next pass.
void DelayAudio::ClearChannelBuffers()
{
    if (channelBlocks.size() != channelOutput.size())
    {
        DeleteChannelBuffers();
        return;
    }
    for (std::vector<float>& block : channelBlocks)
        block.clear();
    for (std::vector<float>& output : channelOutput)
        output.clear();
}
