#include "tests/reference/PlainJob.h"

#include "loudness/LoudnessMeter.h"
#include "loudness/SignalMath.h"
#include "loudness/TruePeakLimiter.h"
#include "loudness/TruePeakMeter.h"
#include "tests/support/PlainPcm.h"

#include <algorithm>
#include <cmath>

namespace
{

// Every level of a result starts here.
constexpr float kStartLevel = -70.0f;

constexpr int kGroupChannels = 8;

// A product of single-precision values taken in double precision and rounded to single.
float Times(float a, float b)
{
    return static_cast<float>(double(a) * double(b));
}

void KeepLarger(float value, int pos, float& maximum, int32_t& maximumPos)
{
    if (value > maximum)
    {
        maximum = value;
        maximumPos = pos;
    }
}

} // namespace

const std::vector<int>& TracksOfLayout(int code)
{
    static const std::vector<std::vector<int>> tracks = {{1},          {2}, {2, 2}, {2, 2, 2},
                                                         {2, 2, 2, 2}, {6}, {6, 2}, {2, 6}};
    return tracks[static_cast<size_t>(code - 1)];
}

PlainJob::PlainJob(const JobSetup& setup_) : setup(setup_)
{
    blockSize = static_cast<int>(double(setup.sampleRate) * double(0.005f));
    CreateTracks();
    blocks.resize(static_cast<size_t>(setup.channelCount));
    work1.resize(static_cast<size_t>(blockSize));
    work2.resize(static_cast<size_t>(blockSize));
    work3.resize(static_cast<size_t>(4 * blockSize));
}

PlainJob::~PlainJob() = default;

// Tracks follow one another from each group's first channel, group after group; channels
// behind a group's last track, and from the last group on, belong to none.
void PlainJob::CreateTracks()
{
    channelTrack.assign(static_cast<size_t>(setup.channelCount), -1);
    channelPosition.assign(static_cast<size_t>(setup.channelCount), -1);
    MeterCallbacks callbacks;
    callbacks.onMomentary = OnMomentary;
    callbacks.onShortTerm = OnShortTerm;
    for (int g = 0; g < setup.groups; ++g)
    {
        int channel = g * kGroupChannels;
        for (const int n : TracksOfLayout(setup.layoutCodes[static_cast<size_t>(g)]))
        {
            const int t = TrackCount();
            auto track = std::make_unique<Track>();
            track->channels = n;
            // The meter's own gating reports nothing here: the plain gating does.
            track->meter = std::make_unique<LoudnessMeter>(callbacks, t, this);
            track->meter->Init(setup.sampleRate, n);
            track->meter->ClearGating();
            track->meter->SetMode(1);
            track->truePeakMeter = std::make_unique<TruePeakMeter>();
            track->truePeakMeter->Init(setup.sampleRate, n);
            track->limiter = std::make_unique<TruePeakLimiter>();
            track->limiter->Init(n, setup.sampleRate);
            for (int p = 0; p < n; ++p, ++channel)
            {
                channelTrack[static_cast<size_t>(channel)] = t;
                channelPosition[static_cast<size_t>(channel)] = p;
            }
            tracks.push_back(std::move(track));
        }
    }
}

PassResults PlainJob::RunPass(int passIndex, const Channels& programme)
{
    const Mode mode = setup.passes != 2 ? Mode::OnePass
                      : passIndex == 0  ? Mode::Analysis
                                        : Mode::Processing;
    frameCounter = 0;
    output.assign(static_cast<size_t>(setup.channelCount), {});
    std::vector<float> x(static_cast<size_t>(setup.channelCount));
    for (size_t i = 0; i < programme[0].size(); ++i)
    {
        for (size_t c = 0; c < x.size(); ++c)
            x[c] = DividedByFullScale(programme[c][i]);
        if (mode == Mode::Analysis)
            AnalysisFrame(x);
        else if (mode == Mode::OnePass)
            OnePassFrame(x);
        else
            ProcessingFrame(x);
        ++frameCounter;
    }
    PassResults pass;
    pass.output = output;
    for (const std::unique_ptr<Track>& track : tracks)
        pass.results.push_back(track->result);
    EndPass(passIndex, pass);
    return pass;
}

void PlainJob::AnalysisFrame(const std::vector<float>& x)
{
    for (int c = 0; c < setup.channelCount; ++c)
        if (channelTrack[static_cast<size_t>(c)] >= 0)
            Collect(c, x[static_cast<size_t>(c)]);
}

void PlainJob::OnePassFrame(const std::vector<float>& x)
{
    for (int c = 0; c < setup.channelCount; ++c)
    {
        const float v = x[static_cast<size_t>(c)];
        output[static_cast<size_t>(c)].push_back(RoundedToPcm(v));
        if (channelTrack[static_cast<size_t>(c)] >= 0)
            Collect(c, v);
    }
}

// The four steps of a processing frame: each channel's gained sample into its track's limiter
// and the channel's peak into the frame's peak list; one gain per track from the largest peak
// of its channels; the output, delayed and multiplied by that gain where the track is limited;
// the frame counter (by the caller).
void PlainJob::ProcessingFrame(const std::vector<float>& x)
{
    peaks.clear();
    for (int c = 0; c < setup.channelCount; ++c)
    {
        const int t = channelTrack[static_cast<size_t>(c)];
        if (t < 0)
            continue;
        Track& track = *tracks[static_cast<size_t>(t)];
        if (!track.limited)
        {
            peaks.push_back(0.0f);
            continue;
        }
        const int p = channelPosition[static_cast<size_t>(c)];
        const float s = Times(x[static_cast<size_t>(c)], track.gain);
        track.limiter->PushPeakHistory(s, p);
        track.limiter->PushDelay(s, p);
        float peak = track.limiter->TruePeak(p, track.truePeakMeter->GetPhaseCount(),
                                             track.truePeakMeter->GetPhaseTable());
        SignalMath::AbsInPlace(&peak, 1);
        peaks.push_back(peak);
    }

    frameGains.assign(tracks.size(), 1.0f);
    size_t next = 0;
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        Track& track = *tracks[t];
        const float g = SignalMath::MaxValue(peaks.data() + next, track.channels);
        next += static_cast<size_t>(track.channels);
        if (track.limited)
            frameGains[t] = FrameGain(track, g);
    }

    for (int c = 0; c < setup.channelCount; ++c)
    {
        const float v = x[static_cast<size_t>(c)];
        const int t = channelTrack[static_cast<size_t>(c)];
        if (t < 0)
        {
            output[static_cast<size_t>(c)].push_back(RoundedToPcm(v));
            continue;
        }
        const Track& track = *tracks[static_cast<size_t>(t)];
        const int p = channelPosition[static_cast<size_t>(c)];
        const float y = track.limited ? Times(track.limiter->Delayed(p), frameGains[size_t(t)])
                                      : Times(v, track.gain);
        output[static_cast<size_t>(c)].push_back(RoundedToPcm(y));
        Collect(c, y);
    }
}

// The limiter's gain for a frame whose largest peak over the track's channels is peak. A frame
// without a peak leaves the detector as it is and takes the gain the detector holds (exactly 1
// before it first ran), not 1: the delay line may still hold the loud frames before it.
float PlainJob::FrameGain(Track& track, float peak)
{
    TruePeakLimiter& limiter = *track.limiter;
    if (peak != 0.0f)
    {
        limiter.ToDecibels(peak, 0);
        limiter.ComputeGain(limiter.LevelDb(0), 0);
        limiter.ComputeReduction(0);
        limiter.Detect(limiter.ReductionDb(0), 0);
    }
    limiter.ComputeControl(0);
    limiter.ComputeLinearGain(0);
    return limiter.Gain(0);
}

void PlainJob::Collect(int channel, float sample)
{
    std::vector<float>& block = blocks[static_cast<size_t>(channel)];
    block.push_back(sample);
    if (static_cast<int>(block.size()) == blockSize)
        MeasureBlock(channel);
}

// K-weighted loudness into the track's meter and the true peak of the unweighted block, both
// at the position of the block's last frame.
void PlainJob::MeasureBlock(int channel)
{
    std::vector<float>& block = blocks[static_cast<size_t>(channel)];
    Track& track = *tracks[static_cast<size_t>(channelTrack[static_cast<size_t>(channel)])];
    const int p = channelPosition[static_cast<size_t>(channel)];
    LoudnessMeter& meter = *track.meter;
    const StageCoefficients stage1 = meter.GetStage1Coefficients();
    const StageCoefficients stage2 = meter.GetStage2Coefficients();
    IirState state1 = meter.GetStage1State(p);
    IirState state2 = meter.GetStage2State(p);
    SignalMath::FilterBlock(block.data(), blockSize, stage1.a, 3, stage1.b, 3, work1.data(),
                            &state1);
    SignalMath::FilterBlock(work1.data(), blockSize, stage2.a, 3, stage2.b, 3, work2.data(),
                            &state2);
    meter.FeedMomentary(p, work2.data(), blockSize, frameCounter);
    meter.FeedShortTerm(p, work2.data(), blockSize, frameCounter);
    MeasureTruePeak(channel, block, frameCounter);
    block.clear();
}

// The true peak of samples of the channel that follow all it had before: its block, whole or
// the shorter one a pass ends on, over its unweighted samples, or the silence after the pass.
void PlainJob::MeasureTruePeak(int channel, const std::vector<float>& block, int32_t position)
{
    Track& track = *tracks[static_cast<size_t>(channelTrack[static_cast<size_t>(channel)])];
    TruePeakMeter& truePeakMeter = *track.truePeakMeter;
    const int length = static_cast<int>(block.size());
    SignalMath::Upsample(block.data(), length, truePeakMeter.GetPhaseTable(),
                         truePeakMeter.GetPhaseCount(), work3.data(),
                         truePeakMeter.GetTaps(channelPosition[static_cast<size_t>(channel)]));
    // The oversampled values, then the block's own samples: a true peak never reads below the
    // sample peak.
    const int n = length * truePeakMeter.GetOversampling();
    std::vector<float> values(work3.begin(), work3.begin() + n);
    values.insert(values.end(), block.begin(), block.end());
    const int count = static_cast<int>(values.size());
    SignalMath::AbsInPlace(values.data(), count);
    const float m = SignalMath::MaxValue(values.data(), count);
    const auto lg = static_cast<float>(std::log10(double(m)));
    const auto dbtp = static_cast<float>(20.0 * double(lg));
    KeepLarger(dbtp, position, track.result.maxTruePeak, track.result.maxTruePeakPos);
}

// The blocks the pass ends on are measured for their true peak at its last frame, and so is
// the silence after the pass as every channel of a track interpolates into it, as many zeros
// as reach back to the last sample; then the blocks are dropped with the rest.
void PlainJob::EndPass(int passIndex, PassResults& pass)
{
    const std::vector<float> silence(TruePeakMeter::kTapCount - 1, 0.0f);
    for (int c = 0; c < setup.channelCount; ++c)
    {
        if (channelTrack[static_cast<size_t>(c)] < 0)
            continue;
        if (!blocks[static_cast<size_t>(c)].empty())
            MeasureTruePeak(c, blocks[static_cast<size_t>(c)], frameCounter - 1);
        MeasureTruePeak(c, silence, frameCounter - 1);
    }
    for (std::vector<float>& block : blocks)
        block.clear();
    if (setup.passes == 2 && passIndex == 0)
    {
        SetMeterModes(0);
        pass.records = Records("Analysis");
        PrepareProcessPass();
    }
    else if (setup.passes == 2 && passIndex == 1)
    {
        pass.records = Records("Process");
    }
    else if (setup.passes == 1 && passIndex == 0)
    {
        SetMeterModes(0);
        pass.records = Records("Analysis");
    }
}

void PlainJob::SetMeterModes(int mode)
{
    for (const std::unique_ptr<Track>& track : tracks)
        track->meter->SetMode(mode);
    gatingOn = mode == 1;
}

// Gains, limiting and the limiters' threshold from the analysis; the processing pass is
// measured afresh, with fresh limiters and empty true-peak taps, while the K-weighting carries
// on.
void PlainJob::PrepareProcessPass()
{
    const auto threshold = static_cast<float>(double(setup.targetMaxTruePeak) - double(0.2f));
    for (const std::unique_ptr<Track>& track : tracks)
    {
        const float d = GainChange(track->result);
        const auto headroom = static_cast<float>(double(setup.targetMaxTruePeak) -
                                                 (double(track->result.maxTruePeak) + d));
        track->limited = headroom < 0.0f;
        const auto exponent = static_cast<float>(double(d) / 20.0);
        track->gain = static_cast<float>(std::pow(10.0, double(exponent)));
        track->limiter = std::make_unique<TruePeakLimiter>();
        track->limiter->Init(track->channels, setup.sampleRate);
        track->limiter->SetThreshold(threshold);
        track->result = TrackResult();
        track->truePeakMeter->ClearTaps();
        track->meter->ClearGating();
        track->integrated.Clear();
        track->range.Clear();
    }
    SetMeterModes(1);
}

// The gain change in dB. A programme loudness still at its start value was never measured and
// changes nothing; maximum short-term normalisation only ever lowers.
float PlainJob::GainChange(const TrackResult& result) const
{
    if (setup.normalisationMode == 0)
    {
        if (result.integrated == kStartLevel)
            return 0.0f;
        return static_cast<float>(double(setup.targetLoudness) - double(result.integrated));
    }
    const auto d =
        static_cast<float>(double(setup.targetShortTermLoudness) - double(result.maxShortTerm));
    return d > 0.0f ? 0.0f : d;
}

std::vector<LogRecord> PlainJob::Records(const char* passName) const
{
    std::vector<LogRecord> records;
    int32_t firstChannel = 0;
    for (const std::unique_ptr<Track>& track : tracks)
    {
        const TrackResult& r = track->result;
        LogRecord record;
        record.passName = passName;
        record.firstChannel = firstChannel;
        record.lastChannel = firstChannel + track->channels - 1;
        firstChannel += track->channels;
        record.integrated = r.integrated;
        record.loudnessRange = r.loudnessRange;
        record.maxTruePeak = r.maxTruePeak;
        record.maxShortTerm = r.maxShortTerm;
        record.maxMomentary = r.maxMomentary;
        const auto timeCode = [&](int32_t pos, TimeCode* out)
        { SignalMath::SamplesToTimeCode(pos, setup.timeCodeRate, setup.sampleRate, out); };
        timeCode(r.maxTruePeakPos, &record.maxTruePeakTime);
        timeCode(r.maxShortTermPos, &record.maxShortTermTime);
        timeCode(r.maxMomentaryPos, &record.maxMomentaryTime);
        records.push_back(record);
    }
    return records;
}

void PlainJob::OnMomentary(float value, int pos, int trackIndex, void* owner)
{
    auto& job = *static_cast<PlainJob*>(owner);
    Track& track = *job.tracks[static_cast<size_t>(trackIndex)];
    TrackResult& r = track.result;
    job.Report(value, pos, r.maxMomentary, r.maxMomentaryPos, track.integrated, r.integrated);
}

void PlainJob::OnShortTerm(float value, int pos, int trackIndex, void* owner)
{
    auto& job = *static_cast<PlainJob*>(owner);
    Track& track = *job.tracks[static_cast<size_t>(trackIndex)];
    TrackResult& r = track.result;
    job.Report(value, pos, r.maxShortTerm, r.maxShortTermPos, track.range, r.loudnessRange);
}

// A track's new momentary or short-term value: a candidate for its maximum and, while the
// meters gate, the next value of its gating, whose result, when there is one, is kept.
void PlainJob::Report(float value, int pos, float& maximum, int32_t& maximumPos,
                      PlainGating& gating, float& gated) const
{
    KeepLarger(value, pos, maximum, maximumPos);
    float result = 0.0f;
    if (gatingOn && gating.Add(value, &result))
        gated = result;
}
