#pragma once

#include <vector>

// The two-stage gating of one result of a track, in its plainest form: every value that passes
// the absolute gate is kept, and each new one recomputes the relative gate and the result from
// all of them afresh, with no sum carried from one update to the next. The test compares the
// meter's gating, which carries its sums, with this.
//
//     PlainGating integrated(PlainGating::Kind::Integrated);
//     if (integrated.Add(momentary, &value))   // value: the new integrated loudness
class PlainGating
{
public:
    enum class Kind
    {
        Integrated, // momentary values in, integrated loudness (LUFS) out; gate 10 LU below
        Range       // short-term values in, loudness range (LU) out; gate 20 LU below
    };

    explicit PlainGating(Kind kind) : kind(kind) {}

    // Gates the newest value; true with *result written when it produced a new result.
    bool Add(float value, float* result);

    // Forgets every value gated so far.
    void Clear() { blocks.clear(); }

private:
    static float Integrated(const std::vector<float>& gated);
    static float Range(std::vector<float> gated);

    Kind kind;
    std::vector<float> blocks; // every value above the absolute gate, in arrival order
};
