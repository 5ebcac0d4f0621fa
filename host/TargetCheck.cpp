#include "host/TargetCheck.h"

#include "host/ResultTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

constexpr double kTolerance = 0.5; // LU

double Number(const ParameterDocument& document, const char* key)
{
    const std::string* text = document.Find("normalization", key);
    return text != nullptr ? std::strtod(text->c_str(), nullptr) : 0.0;
}

// What one track was to reach: the level its mode measures, the level it had and the target.
struct Aim
{
    const char* what;
    std::string analysed;
    std::string processed;
    double target;
};

Aim AimOf(const LogRow& analysis, const LogRow& process, const Targets& targets)
{
    if (!targets.shortTermMode)
        return {"programme loudness", analysis.integrated, process.integrated, targets.loudness};
    // This mode only lowers: a track below the target stays where it is.
    const double analysed = std::strtod(analysis.shortTerm.c_str(), nullptr);
    return {"maximum short-term loudness", analysis.shortTerm, process.shortTerm,
            std::min(targets.shortTerm, analysed)};
}

// What the processing row's true peak says when it lies above the ceiling: the limiter did not
// hold it there. Empty when it lies at or under the ceiling.
std::string PeakOverCeiling(const LogRow& process, const Targets& targets)
{
    const std::optional<double> peak = MeasuredLevel(process.truePeak);
    if (!peak || *peak <= targets.maxTruePeak)
        return "";
    return "true peaks at " + process.truePeak + " dBTP, " + Decimal(*peak - targets.maxTruePeak) +
           " dB above its ceiling of " + Decimal(targets.maxTruePeak) +
           " dBTP: the programme needed more limiting than the true-peak limiter gives";
}

} // namespace

Targets TargetsOf(const ParameterDocument& document)
{
    const std::string* mode = document.Find("normalization", "normalisationMode");
    return {mode != nullptr && *mode != "0", Number(document, "Loudness"),
            Number(document, "ShortTermLoudness"), Number(document, "MaxTP")};
}

std::vector<std::string> MissedTargets(const std::vector<LogRow>& rows,
                                       const std::vector<Track>& tracks, const Targets& targets)
{
    std::vector<std::string> lines;
    for (size_t t = 0; t < tracks.size() && tracks.size() + t < rows.size(); ++t)
    {
        const LogRow& analysis = rows[t];
        const LogRow& process = rows[tracks.size() + t];
        const Aim aim = AimOf(analysis, process, targets);
        const std::optional<double> before = MeasuredLevel(aim.analysed);
        const std::optional<double> after = MeasuredLevel(aim.processed);
        const std::string overCeiling = PeakOverCeiling(process, targets);
        const std::string track = "Track " + std::to_string(t + 1) + " (channels " +
                                  ChannelRange(tracks[t].firstChannel, tracks[t].LastChannel()) +
                                  ")";
        if (!before || !after || std::fabs(aim.target - *after) <= kTolerance)
        {
            if (!overCeiling.empty())
                lines.push_back(track + " ends with " + overCeiling + ".");
            continue;
        }
        std::string line = track + " ends at " + aim.processed + " LUFS " + aim.what + ", " +
                           Decimal(std::fabs(aim.target - *after)) + " LU " +
                           (*after < aim.target ? "below" : "above") + " its target of " +
                           Decimal(aim.target) + " LUFS";
        const std::optional<double> peak = MeasuredLevel(analysis.truePeak);
        // The plug-in limits a track whose true peak the gain would lift above the ceiling.
        if (!overCeiling.empty())
            line += ", and " + overCeiling;
        else if (peak && *after<aim.target&& * peak + aim.target - *before> targets.maxTruePeak)
            line += ": the true-peak limiter held its true peaks under " +
                    Decimal(targets.maxTruePeak) + " dBTP at that cost";
        lines.push_back(line + ".");
    }
    return lines;
}
