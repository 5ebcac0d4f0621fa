#include "loudness/TruePeakMeter.h"

#include "loudness/Magnitudes.h"
#include "loudness/RingFill.h"
#include "loudness/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace
{

// The four phases of the 48-tap interpolating filter of ITU-R BS.1770-4, Annex 2, in the
// standard's order. Phase 2 is phase 1 reversed and phase 3 is phase 0 reversed. Every value
// is exact in single precision.
constexpr float kStandardPhases[4][TruePeakMeter::kTapCount] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f,
     0.1373291015625f, 0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f,
     0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f,
     0.4650878906250f, 0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f,
     0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f,
     0.7797851562500f, 0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f,
     0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f,
     0.9721679687500f, 0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f,
     0.0109863281250f, 0.0017089843750f},
};

struct RateFamily
{
    int phaseCount;
    int oversampling;
    int standardPhases[TruePeakMeter::kMaxPhases]; // which of the standard's phases fill entries 0
                                                   // .. phaseCount - 1
};

// Indexed by family: the phases that bring each rate to 176.4 or 192 kHz.
constexpr RateFamily kFamilies[3] = {
    {4, 4, {0, 1, 2, 3}},
    {2, 2, {1, 3}},
    {0, 1, {}},
};

int FamilyOf(int sampleRate)
{
    switch (sampleRate)
    {
    case 44100:
    case 48000:
        return 0;
    case 88200:
    case 96000:
        return 1;
    case 176400:
    case 192000:
        return 2;
    default:
        // Without a family the driver would size its buffers by an unknown factor.
        throw std::invalid_argument("no interpolation table for " + std::to_string(sampleRate) +
                                    " Hz");
    }
}

} // namespace

TruePeakMeter::~TruePeakMeter()
{
    DeleteTaps();
    phaseTable.reset();
    coefficientArrays.clear();
}

void TruePeakMeter::Init(int sampleRate_, int channelCount_)
{
    const int family_ = FamilyOf(sampleRate_);
    channelCount = channelCount_;
    sampleRate = sampleRate_;
    family = family_;
    phaseCount = kFamilies[family].phaseCount;
    oversampling = kFamilies[family].oversampling;
    CreatePhaseTable();
    SetPhaseGain();
    CreateTaps();
}

RingBuffer* TruePeakMeter::GetTaps(int channel)
{
    // taps can fall short of channelCount only after Init ran out of memory.
    if (channel < 0 || channel >= channelCount || channel >= static_cast<int>(taps.size()))
        throw std::out_of_range("no true-peak taps for channel " + std::to_string(channel));
    return taps[channel].get();
}

void TruePeakMeter::CreatePhaseTable()
{
    if (phaseCount == 0)
    {
        phaseTable.reset();
        return;
    }
    phaseTable = std::make_unique<PhaseEntry[]>(phaseCount);
    for (int p = 0; p < phaseCount; ++p)
    {
        PhaseEntry& entry = phaseTable[p];
        entry.count = kTapCount;
        coefficientArrays.push_back(std::make_unique<float[]>(kTapCount));
        entry.coefficients = coefficientArrays.back().get();
        const float* source = kStandardPhases[kFamilies[family].standardPhases[p]];
        std::copy(source, source + kTapCount, entry.coefficients);
    }
}

void TruePeakMeter::CreateTaps()
{
    for (int c = 0; c < channelCount; ++c)
        taps.push_back(std::make_unique<RingBuffer>(kTapCount));
}

void TruePeakMeter::ClearTaps()
{
    for (std::unique_ptr<RingBuffer>& ring : taps)
        for (int k = 0; k < kTapCount; ++k)
            ring->Push(0.0f);
}

void TruePeakMeter::DeleteTaps()
{
    taps.clear();
}

void TruePeakMeter::SetPhaseGain()
{
    double largest = 1.0;
    for (int p = 0; p < phaseCount; ++p)
    {
        const PhaseEntry& phase = phaseTable[p];
        double sum = 0.0;
        for (int k = 0; k < phase.count; ++k)
            sum += std::fabs(double(phase.coefficients[k]));
        largest = std::max(largest, sum);
    }
    const auto gain = static_cast<float>(largest);
    phaseGain = double(gain) < largest ? std::nextafter(gain, 2.0f * gain) : gain;
}

// The running sums, rounded after each of their terms, exceed the exact sums by no more than a
// relative 12 * 2^-24, which the margin covers many times over.
float TruePeakMeter::PeakReach(float largest) const
{
    constexpr double kRoundingMargin = 1.0 + 1.0 / 65536.0;
    return static_cast<float>(double(largest) * phaseGain * kRoundingMargin);
}

float TruePeakMeter::ToDbtp(float peak)
{
    const float lg = static_cast<float>(std::log10(double(peak)));
    return static_cast<float>(20.0 * double(lg));
}

// The block goes through the interpolation in stretches; a stretch whose reach, from its own
// samples and the ones before it, cannot pass the floor is not interpolated, its samples only
// pushed onto the taps, so that the next stretch finds them there. Where the block's largest
// value lies in an interpolated stretch it is found exactly, as the maximum over the whole
// oversampled block and then over the block's own samples would find it; elsewhere no value of
// the block passes the floor.
std::optional<float> TruePeakMeter::BlockPeakAbove(const float* block, int n, int channel,
                                                   float floorDbtp, float* upsampled)
{
    using namespace Magnitudes;
    const auto above = [floorDbtp](float peak) -> std::optional<float>
    {
        const float dbtp = ToDbtp(peak);
        if (dbtp > floorDbtp)
            return dbtp;
        return std::nullopt;
    };
    RingBuffer& ring = *GetTaps(channel);
    if (phaseCount == 0)
        return above(LargestMagnitude(block, n));

    const auto cannotPass = [&](float largest) { return ToDbtp(PeakReach(largest)) <= floorDbtp; };
    float history[SignalMath::kMaxTaps];
    ring.ReadNewestFirst(history, ring.Size());
    float before = MagnitudeBound(history, ring.Size());
    if (cannotPass(LargerOrNaN(before, MagnitudeBound(block, n))))
    {
        FillRing(ring, block, n);
        return std::nullopt;
    }

    // Stretches at least as long as the taps, so that a stretch and the one before it hold
    // every sample its interpolation reads.
    constexpr int kStretch = 16;
    static_assert(kStretch >= kTapCount, "a stretch covers the taps");
    float peak = 0.0f;
    int pending = 0; // start of the stretches passed over and not yet pushed
    for (int first = 0; first < n; first += kStretch)
    {
        const int count = std::min(kStretch, n - first);
        const float largest = MagnitudeBound(block + first, count);
        const bool skip = cannotPass(LargerOrNaN(before, largest));
        before = largest;
        if (skip)
            continue;
        FillRing(ring, block + pending, first - pending);
        SignalMath::Upsample(block + first, count, phaseTable.get(), phaseCount, upsampled, &ring);
        if (first == 0)
            peak = Magnitude(upsampled[0]);
        RaiseToLargest(peak, upsampled, count * phaseCount);
        RaiseToLargest(peak, block + first, count);
        pending = first + count;
    }
    FillRing(ring, block + pending, n - pending);
    return above(peak);
}

std::optional<float> TruePeakMeter::FlushPeakAbove(int channel, float floorDbtp, float* upsampled)
{
    static constexpr float kSilence[kTapCount - 1] = {};
    return BlockPeakAbove(kSilence, kTapCount - 1, channel, floorDbtp, upsampled);
}
