#include "loudness/KWeightingTable.h"

const int KWeightingTable::rates[kRateCount] = {44100, 48000, 96000, 192000, 88200, 176400};

// The 48 kHz column is the pair of filters published with ITU-R BS.1770, rounded to single
// precision; the other columns are the same analogue filters at their rates.
const float KWeightingTable::values[kGroupCount][kRateCount][kOrder] = {
    // stage 1 denominator
    {
        {1.0f, -1.6636552f, 0.7125954f},
        {1.0f, -1.6906593f, 0.73248076f},
        {1.0f, -1.8446095f, 0.8558433f},
        {1.0f, -1.9222022f, 0.92511773f},
        {1.0f, -1.83092f, 0.84414226f},
        {1.0f, -1.9153293f, 0.91877174f},
    },
    // stage 1 numerator
    {
        {1.5308412f, -2.65098f, 1.1690791f},
        {1.5351249f, -2.6916962f, 1.1983929f},
        {1.5597142f, -2.9267416f, 1.3782612f},
        {1.5722272f, -3.047283f, 1.4779713f},
        {1.5575154f, -2.905627f, 1.361334f},
        {1.5711154f, -3.0365446f, 1.4688716f},
    },
    // stage 2 denominator
    {
        {1.0f, -1.9891697f, 0.98919904f},
        {1.0f, -1.9900475f, 0.99007225f},
        {1.0f, -1.9950175f, 0.9950238f},
        {1.0f, -1.9975072f, 0.99750876f},
        {1.0f, -1.9945775f, 0.99458486f},
        {1.0f, -1.9972869f, 0.99728876f},
    },
    // stage 2 numerator
    {
        {1.0f, -2.0f, 1.0f},
        {1.0f, -2.0f, 1.0f},
        {1.0f, -2.0f, 1.0f},
        {1.0f, -2.0f, 1.0f},
        {1.0f, -2.0f, 1.0f},
        {1.0f, -2.0f, 1.0f},
    },
};

int KWeightingTable::ColumnOf(int sampleRate)
{
    for (int column = 0; column < kRateCount; ++column)
        if (rates[column] == sampleRate)
            return column;
    return -1;
}
