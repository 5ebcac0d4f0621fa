/*
 * Builds the notes printed after a job from what the reader counted while reading, and one line
 * for each track whose analysis gave no integrated loudness. Levels are read from the log's text,
 * which is rounded to a tenth. So when such a track is output unchanged, a peak near the ceiling
 * is described with a margin of kRounding on either side. The "measured" or "measured and written"
 * wording follows whether an output was written.
 */
#include "host/InputReport.h"

#include "host/ResultTable.h"

namespace
{

// The log rounds levels to a tenth: the level it shows lies within this of the one measured.
constexpr double kRounding = 0.05;

// What a normalisation made of a track without gain: the limiter works on a track whose true
// peak lies above the ceiling, and the log's rounded peak may not tell.
std::string OutputOfUnmeasured(const LogRow& analysis, const Targets& targets)
{
    // Three cases. Take a ceiling of -1.0 dBTP. A logged peak of -1.1 gives -1.05 ≤ -1.0, so the
    // track is unchanged. A peak of -0.9 gives -0.95 > -1.0, so it lies above the ceiling. A peak
    // of -1.0 falls in neither, so it is "at the ceiling". A peak that cannot be read counts as
    // unchanged.
    const std::string ceiling = Decimal(targets.maxTruePeak) + " dBTP";
    const std::optional<double> peak = MeasuredLevel(analysis.truePeak);
    if (!peak || *peak + kRounding <= targets.maxTruePeak)
        return "its gain is 0 dB and the output carries it as the input holds it, at 16 bits";
    const std::string held =
        "the true-peak limiter held it under " + ceiling + ", delaying it by 95 frames";
    if (*peak - kRounding > targets.maxTruePeak)
        return "its gain is 0 dB, but its true peak of " + analysis.truePeak +
               " dBTP lies above the ceiling: " + held;
    return "its gain is 0 dB, but its true peak of " + analysis.truePeak +
           " dBTP lies at the ceiling: if it lay above, " + held;
}

} // namespace

std::vector<std::string> InputNotes(const AudioReader& input, const std::string& name,
                                    bool wroteOutput)
{
    const std::string done = wroteOutput ? "measured and written" : "measured";
    std::vector<std::string> notes;
    // The counts are taken from the reader after the job, so they cover the frames that were
    // actually read.
    if (input.SamplesClipped() > 0)
        notes.push_back(std::to_string(input.SamplesClipped()) + " samples of " + name +
                        " lie beyond full scale; they were clipped to full scale for the "
                        "plug-in's 16 bits");
    if (input.SamplesNotNumbers() > 0)
        notes.push_back(std::to_string(input.SamplesNotNumbers()) + " samples of " + name +
                        " are not numbers (NaN); they were " + done + " as 0");
    // Only a shortfall is reported; a file holding more frames than its header says gives no note
    // here.
    if (input.FramesRead() < input.FramesPromised())
        notes.push_back(name + " is cut short: its header promises " +
                        std::to_string(input.FramesPromised()) + " frames, but it holds " +
                        std::to_string(input.FramesRead()) + "; those were " + done);
    return notes;
}

std::vector<std::string> UnmeasuredTracks(const std::vector<LogRow>& rows,
                                          const std::vector<Track>& tracks, const Targets& targets,
                                          bool wroteOutput)
{
    std::vector<std::string> lines;
    // The analysis rows come first, so rows[t] is track t's analysis row. The bound on both sizes
    // keeps a short log from being indexed past its end.
    for (size_t t = 0; t < tracks.size() && t < rows.size(); ++t)
    {
        // A track with an integrated level was measured and gets no line.
        if (MeasuredLevel(rows[t].integrated))
            continue;
        // Tracks are numbered from 1 for the user, so t = 0 prints as "Track 1".
        std::string line = "Track " + std::to_string(t + 1) + " (channels " +
                           ChannelRange(tracks[t].firstChannel, tracks[t].LastChannel()) +
                           "): nothing was measured (it is silent, under the -70 LUFS gate, or "
                           "shorter than 400 ms)";
        if (wroteOutput)
            line += "; " + OutputOfUnmeasured(rows[t], targets);
        lines.push_back(line + ".");
    }
    return lines;
}
