/*
 * Turns K-weighted blocks of each channel into the track's momentary and short-term loudness: each
 * channel's window calls back with a mean square, which is weighted by channel position and stored
 * as a part, and once channelCount parts have arrived they are summed into one LUFS value and
 * reported. In mode 1 that value also goes to a GateList. Init builds coefficients, windows, part
 * storage and filter states in that order.
 */
#include "loudness/LoudnessMeter.h"

#include "loudness/KWeightingTable.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace
{

constexpr float kOverlap = 0.75f;
constexpr float kMomentarySeconds = 0.4f;
constexpr float kShortTermSeconds = 3.0f;
// The constant term of the BS.1770 loudness formula, added to 10 lg of the summed weighted mean
// squares.
constexpr float kLoudnessOffset = -0.691f;

// floor of the single-precision value of sampleRate * seconds.
int WindowLength(int sampleRate, float seconds)
{
    // Rounding to float precedes the floor: at 48000 Hz the momentary product is 19200.0003 in
    // double, 19200 as a float.
    const float length = std::floor(static_cast<float>(double(sampleRate) * seconds));
    // A rate of 2 Hz gives floor(0.8) = 0 and throws; the upper bound keeps the conversion to int
    // defined.
    if (!(length >= 1.0f && length < 2147483648.0f))
        throw std::invalid_argument("LoudnessMeter sample rate");
    return static_cast<int>(length);
}

void CopyTriple(const float* from, float* to)
{
    std::copy(from, from + KWeightingTable::kOrder, to);
}

StageCoefficients StageOf(const float* a, const float* b)
{
    StageCoefficients stage;
    CopyTriple(a, stage.a);
    CopyTriple(b, stage.b);
    return stage;
}

// By position in the track, which fits 5.1 in the order L, R, C, LFE, Ls, Rs.
float ChannelWeight(int channel)
{
    // A weight of 0 removes the channel from the sum, yet its part still counts toward
    // channelCount; 1.41 adds about 1.5 dB.
    if (channel == 3)
        return 0.0f;
    if (channel == 4 || channel == 5)
        return 1.41f;
    return 1.0f;
}

IirState NewFilterState()
{
    // Three input and two output values of history; the returned copy carries the owning pointers
    // that FreeFilterStates later frees.
    IirState state{nullptr, nullptr, 3, 2};
    state.Allocate();
    return state;
}

} // namespace

// Windows and filter states stay empty until Init, so feeds before it fall outside windows.size()
// and are ignored.
LoudnessMeter::LoudnessMeter(MeterCallbacks callbacks_, int trackIndex_, void* owner_)
    : channelCount(0), sampleRate(0), mode(0),
      trackIndex(trackIndex_), momentary{0.0f, 0}, shortTerm{0.0f, 0}, integrated{0.0f, 0},
      loudnessRange{0.0f, 0}, momentaryPartCount(0), shortTermPartCount(0), callbacks(callbacks_),
      owner(owner_), stage1A{}, stage1B{}, stage2A{}, stage2B{}
{
}

LoudnessMeter::~LoudnessMeter()
{
    // The windows were given this meter and its member callbacks, so all are detached before any
    // is deleted.
    DetachWindows();
    DeleteWindows();
    ClearCallbacks();
    owner = nullptr;
    momentaryParts.clear();
    shortTermParts.clear();
    // Histories are freed last; copies handed out by GetStage1State or GetStage2State point at
    // freed rings from here on.
    FreeFilterStates();
}

void LoudnessMeter::Init(int sampleRate_, int channelCount_)
{
    sampleRate = sampleRate_;
    channelCount = channelCount_;
    SelectCoefficients();
    CreateWindows();
    ClearParts();
    CreateFilterStates();
}

void LoudnessMeter::SelectCoefficients()
{
    // An unsupported rate such as 32000 Hz falls back to the 48 kHz coefficients, while the
    // windows still use the true rate.
    int column = KWeightingTable::ColumnOf(sampleRate);
    if (column < 0)
        column = KWeightingTable::ColumnOf(48000);
    const auto& v = KWeightingTable::values;
    CopyTriple(v[KWeightingTable::kStage1A][column], stage1A);
    CopyTriple(v[KWeightingTable::kStage1B][column], stage1B);
    CopyTriple(v[KWeightingTable::kStage2A][column], stage2A);
    CopyTriple(v[KWeightingTable::kStage2B][column], stage2B);
}

void LoudnessMeter::CreateWindows()
{
    // Both lengths are computed before any window is created, so a rejected rate leaves no window
    // behind.
    const int momentaryLength = WindowLength(sampleRate, kMomentarySeconds);
    const int shortTermLength = WindowLength(sampleRate, kShortTermSeconds);
    for (int channel = 0; channel < channelCount; ++channel)
        momentaryWindows.push_back(std::make_unique<SlidingWindow>(
            momentaryLength, channel, kOverlap, this, &LoudnessMeter::OnMomentaryWindow));
    for (int channel = 0; channel < channelCount; ++channel)
        shortTermWindows.push_back(std::make_unique<SlidingWindow>(
            shortTermLength, channel, kOverlap, this, &LoudnessMeter::OnShortTermWindow));
}

void LoudnessMeter::ClearParts()
{
    momentaryParts.clear();
    shortTermParts.clear();
    // A set of parts never holds more than one per channel, so feeds never allocate.
    momentaryParts.reserve(std::max(channelCount, 0));
    shortTermParts.reserve(std::max(channelCount, 0));
}

void LoudnessMeter::CreateFilterStates()
{
    // Room first, so that no allocated history is lost to a failing push_back.
    stage1States.reserve(stage1States.size() + std::max(channelCount, 0));
    stage2States.reserve(stage2States.size() + std::max(channelCount, 0));
    for (int channel = 0; channel < channelCount; ++channel)
    {
        stage1States.push_back(NewFilterState());
        stage2States.push_back(NewFilterState());
    }
}

StageCoefficients LoudnessMeter::GetStage1Coefficients() const
{
    return StageOf(stage1A, stage1B);
}

StageCoefficients LoudnessMeter::GetStage2Coefficients() const
{
    return StageOf(stage2A, stage2B);
}

IirState LoudnessMeter::GetStage1State(int channel) const
{
    return StateOf(stage1States, channel);
}

IirState LoudnessMeter::GetStage2State(int channel) const
{
    return StateOf(stage2States, channel);
}

// A copy, pointers included, so filtering through it advances the meter's histories; a bad channel
// throws rather than being ignored.
IirState LoudnessMeter::StateOf(const std::vector<IirState>& states, int channel)
{
    if (channel < 0 || channel >= static_cast<int>(states.size()))
        throw std::out_of_range("LoudnessMeter channel");
    return states[channel];
}

void LoudnessMeter::FeedMomentary(int channel, const float* block, int n, int pos)
{
    Feed(momentaryWindows, channel, block, n, pos);
}

void LoudnessMeter::FeedShortTerm(int channel, const float* block, int n, int pos)
{
    Feed(shortTermWindows, channel, block, n, pos);
}

void LoudnessMeter::Feed(const Windows& windows, int channel, const float* block, int n, int pos)
{
    if (channel < 0 || channel >= static_cast<int>(windows.size()) || n < 0)
        return;
    windows[channel]->Feed(block, n, pos);
}

void LoudnessMeter::SetMode(int mode_)
{
    // Only a real change empties the windows; setting the same mode again keeps their fill.
    if (mode_ != mode)
    {
        for (const auto& window : momentaryWindows)
            window->ResetFill();
        for (const auto& window : shortTermWindows)
            window->ResetFill();
    }
    mode = mode_;
}

void LoudnessMeter::ClearGating()
{
    integratedGate.ClearBlocks();
    rangeGate.ClearBlocks();
}

void LoudnessMeter::OnMomentaryWindow(float meanSquare, int channel, LoudnessMeter* meter, int pos)
{
    meter->AddMomentaryPart(Weighted(meanSquare, channel), pos);
}

void LoudnessMeter::OnShortTermWindow(float meanSquare, int channel, LoudnessMeter* meter, int pos)
{
    meter->AddShortTermPart(Weighted(meanSquare, channel), pos);
}

float LoudnessMeter::Weighted(float meanSquare, int channel)
{
    // Example: a mean square of 0.01 on channel 4 becomes 0.0141; on channel 3 it becomes 0.
    return static_cast<float>(double(meanSquare) * ChannelWeight(channel));
}

void LoudnessMeter::AddMomentaryPart(float value, int pos)
{
    AddPart(momentaryParts, momentaryPartCount, {value, pos}, &LoudnessMeter::ComputeMomentary);
}

void LoudnessMeter::AddShortTermPart(float value, int pos)
{
    AddPart(shortTermParts, shortTermPartCount, {value, pos}, &LoudnessMeter::ComputeShortTerm);
}

void LoudnessMeter::AddPart(Parts& parts, int& partCount, BlockValue part,
                            void (LoudnessMeter::*compute)())
{
    // Parts are counted, not matched: in stereo the second part of any set triggers compute,
    // whichever channel sent it.
    parts.push_back(part);
    ++partCount;
    if (partCount == channelCount)
    {
        (this->*compute)();
        partCount = 0;
    }
}

void LoudnessMeter::ComputeMomentary()
{
    Combine(momentaryParts, momentary, callbacks.onMomentary, &LoudnessMeter::UpdateIntegrated);
}

void LoudnessMeter::ComputeShortTerm()
{
    Combine(shortTermParts, shortTerm, callbacks.onShortTerm, &LoudnessMeter::UpdateLoudnessRange);
}

void LoudnessMeter::Combine(Parts& parts, BlockValue& latest, MeterCallback report,
                            void (LoudnessMeter::*updateGating)())
{
    // Summed in double and rounded to float after each term, in the order the parts arrived.
    float sum = 0.0f;
    for (const BlockValue& part : parts)
        sum = static_cast<float>(double(sum) + part.value);
    // Example: two mean squares of 0.01 sum to 0.02, giving -16.99 - 0.691 = -17.68 LUFS; a sum of
    // 0 gives minus infinity.
    const float lg = static_cast<float>(std::log10(double(sum)));
    latest.value = static_cast<float>(10.0 * lg + double(kLoudnessOffset));
    // The first part's position, which is channel 0's when channels are fed in order.
    latest.pos = parts.front().pos;
    Report(report, latest);
    // The value is reported whatever the mode; only gating depends on it.
    if (mode == 1)
        Gate(updateGating);
    // Cleared after gating, even when gating failed, so the next set starts empty.
    parts.clear();
}

// Running out of memory while gating costs the newest value only (the gate lists make room
// before they change anything); the failure waits for TakeGatingFailure so that it cuts no
// feed short.
void LoudnessMeter::Gate(void (LoudnessMeter::*updateGating)())
{
    try
    {
        (this->*updateGating)();
    }
    catch (const std::bad_alloc&)
    {
        gatingFailed = true;
    }
}

bool LoudnessMeter::TakeGatingFailure()
{
    const bool failed = gatingFailed;
    gatingFailed = false;
    return failed;
}

void LoudnessMeter::UpdateIntegrated()
{
    // No new result when the newest value fails a gate; integrated.pos is never set and stays 0.
    if (!integratedGate.AddForIntegrated(momentary))
        return;
    integrated.value = integratedGate.Result();
    Report(callbacks.onIntegrated, integrated);
}

void LoudnessMeter::UpdateLoudnessRange()
{
    if (!rangeGate.AddForRange(shortTerm))
        return;
    loudnessRange.value = rangeGate.Result();
    Report(callbacks.onLoudnessRange, loudnessRange);
}

void LoudnessMeter::Report(MeterCallback callback, const BlockValue& value) const
{
    if (callback != nullptr)
        callback(value.value, value.pos, trackIndex, owner);
}

void LoudnessMeter::DetachWindows()
{
    for (const auto& window : momentaryWindows)
        window->Detach();
    for (const auto& window : shortTermWindows)
        window->Detach();
}

void LoudnessMeter::DeleteWindows()
{
    momentaryWindows.clear();
    shortTermWindows.clear();
}

void LoudnessMeter::ClearCallbacks()
{
    callbacks = MeterCallbacks{};
}

void LoudnessMeter::FreeFilterStates()
{
    // Each state is freed once here, by the meter that allocated it.
    for (IirState& state : stage1States)
        state.Free();
    for (IirState& state : stage2States)
        state.Free();
    stage1States.clear();
    stage2States.clear();
}
