#include "host/TargetCheck.h"

#include "host/ResultTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr double kTolerance = 0.5; // LU

double Number(const ParameterDocument& document, const char* key)
{
    const std::string* text = document.Find("normalization", key);
    return text != nullptr ? std::strtod(text->c_str(), nullptr) : 0.0;
}

std::string Decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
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
        const Aim aim = AimOf(analysis, rows[tracks.size() + t], targets);
        const std::optional<double> before = MeasuredLevel(aim.analysed);
        const std::optional<double> after = MeasuredLevel(aim.processed);
        const std::optional<double> peak = MeasuredLevel(analysis.truePeak);
        if (!before || !after || std::fabs(aim.target - *after) <= kTolerance)
            continue;
        std::string line = "Track " + std::to_string(t + 1) + " (channels " +
                           ChannelRange(tracks[t].firstChannel, tracks[t].LastChannel()) +
                           ") ends at " + aim.processed + " LUFS " + aim.what + ", " +
                           Decimal(std::fabs(aim.target - *after)) + " LU " +
                           (*after < aim.target ? "below" : "above") + " its target of " +
                           Decimal(aim.target) + " LUFS";
        // The plug-in limits a track whose true peak the gain would lift above the ceiling.
        if (peak && *after<aim.target&& * peak + aim.target - *before> targets.maxTruePeak)
            line += ": the true-peak limiter held its true peaks under " +
                    Decimal(targets.maxTruePeak) + " dBTP at that cost";
        lines.push_back(line + ".");
    }
    return lines;
}
