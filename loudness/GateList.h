#pragma once

#include "loudness/BlockValue.h"

#include <cstddef>
#include <vector>

// The two-stage gating of one result of a loudness meter (EBU R128): integrated loudness in
// LUFS from momentary values, or loudness range in LU from short-term values.
//
// A value counts once it lies above the absolute gate (-70 LUFS). The relative gate lies
// 10 LU (integrated) or 20 LU (range) below the power mean of every value counted since the
// blocks were last cleared. A new result is computed only when the newest value also lies above
// the relative gate, over the values above it plus the newest value a second time.
// Every gate is strict (gate < value): -70 itself, minus infinity and NaN never count.
//
// Power means are single-precision sums of 10^(v/10) in arrival order, rounded after every
// term. Each value's power is computed once and kept, the sum over all values runs on, and the
// sum over the values above the relative gate is carried on for as long as the gate's moves
// pass no counted value; the range's entries are picked from the values kept sorted. So an
// update takes one power, a binary search and a sorted insertion, and a pass over the kept
// powers only when the gate has crossed a value; the results are those of summing and sorting
// everything afresh, bit for bit.
//
// Beside the fast path the class keeps the plain form, the steps as gating is defined
// (UpdateRelativeGate, CollectGated, UpdateRangeGate, CollectRangeGated over the working list
// `gated`): every update recomputes the relative gate over all values and rebuilds the gated list
// from them. It produces no result; Debug builds check the fast path against it as they run.
//
//     if (gate.AddForIntegrated(momentary))
//         report(gate.Result());
class GateList
{
public:
    // Gates the newest momentary value; true when it produced a new integrated loudness.
    bool AddForIntegrated(const BlockValue& newest);

    // Gates the newest short-term value; true when it produced a new loudness range.
    bool AddForRange(const BlockValue& newest);

    // The last integrated loudness (LUFS) or loudness range (LU); read it right after an Add
    // that returned true.
    float Result() const { return result; }

    // Forgets every counted value; the next result covers only values added after this.
    void ClearBlocks();

    // Index into the ascending gated list of the loudness range's lower (percent 10) or upper
    // (percent 95) value for a list of n >= 2 entries: floor of (n - 1) * percent / 100 + 1
    // rounded to single precision, which from n = 1,103,782 on can exceed the integer form.
    static std::size_t RangeIndex(std::size_t n, int percent);

    // The last update of an integrated loudness (or loudness range) done again in the plain
    // form, from the counted values alone, and compared with the fast path's relative gate and,
    // when the newest value lies above it, result: a difference of a bit prints both and aborts.
    // Debug builds run it after every update while the list is short and at a stride beyond;
    // Release builds never, but a test may in any build. Costs a pass over the values, and
    // a sort of them for the range.
    void CheckIntegratedPlainly();
    void CheckRangePlainly();

private:
    enum class Kind
    {
        Integrated,
        Range
    };
    // The relative gate's distance below the power mean of the counted values, in LU.
    static constexpr double OffsetOf(Kind kind) { return kind == Kind::Integrated ? -10.0 : -20.0; }

    // The fast path, which gives the results. The result's computation comes as a member
    // pointer: called through it, each keeps its gated sum's loop inlined, which a choice on
    // kind inlined into Add did not, at twice the cost of an update.
    bool Add(const BlockValue& newest, Kind kind, void (GateList::*compute)());
    void CountBlock(const BlockValue& block);
    void UpdateGate(double offset);
    bool GateCrossedAValue(float from, float to) const;
    void UpdateGatedSum();
    void ComputeIntegrated();
    void ComputeRange();

    // The plain form (GateListPlain.cpp).
    void UpdateRelativeGate();
    void CollectGated();
    void UpdateRangeGate();
    void CollectRangeGated();
    float IntegratedOfGated() const;
    float RangeOfGated();
    void CheckPlainly(Kind kind);

    std::vector<BlockValue> blocks;
    std::vector<float> gated;        // the plain form's working list: the values above relGate
    std::vector<float> powers;       // 10^(v/10) of each block, in blocks order
    std::vector<float> sortedValues; // the blocks' values, ascending
    float powerSum = 0.0f;           // sum of powers, in blocks order
    // Sum and count of the powers of the first gatedBlocks blocks above gatedAt, in blocks order.
    float gatedSum = 0.0f;
    std::size_t gatedCount = 0;
    std::size_t gatedBlocks = 0;
    float gatedAt = 0.0f;
    float absGate = -70.0f;
    float relGate = -70.0f;
    float result = 0.0f;
};
