#pragma once

// One phase of the true-peak interpolation filter: `count` coefficients, coefficient k
// multiplying the k-th newest sample (the sample just pushed is the 0th).
// The coefficients are owned by the TruePeakMeter whose phase table holds the entry.
struct PhaseEntry
{
    float* coefficients = nullptr;
    int count = 0;
};
