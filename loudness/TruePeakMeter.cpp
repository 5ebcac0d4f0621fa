#include "loudness/TruePeakMeter.h"

#include <algorithm>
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
    int standardPhases[4]; // which of the standard's phases fill entries 0 .. phaseCount - 1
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
