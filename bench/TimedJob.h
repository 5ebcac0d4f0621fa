#pragma once

#include "bench/BenchLayout.h"
#include "bench/SyntheticProgramme.h"
#include "host/PluginLibrary.h"

#include <cstdint>
#include <filesystem>
#include <vector>

// One job of the loaded plug-in, driven through its exports as a host drives it: parameters
// (programme loudness -23 LUFS, -1 dBTP), formats, a sequence of one pass (analysis only,
// whose output is fetched and dropped) or two (analysis, then processing), each delivering the
// programme in units and fetching after every unit that leaves output ready.
//
// Only the processor time spent inside the exports counts: the programme is made between the calls,
// and the host's units point into a buffer it reuses.
class TimedJob
{
public:
    // The log goes to logFolder; the caller has pointed HOME at a temporary folder too.
    TimedJob(const PluginExports& exports, const BenchLayout& layout, int sampleRate,
             std::filesystem::path logFolder);

    // Runs the whole job on frames frames of the programme, from its first frame, in units of
    // unitFrames; returns the seconds spent in the exports. Throws HostError when one fails.
    double Run(int passes, SyntheticProgramme& programme, int64_t frames, int unitFrames);

private:
    std::string ParameterXml(int passes) const;
    void NegotiateFormats(DelayAudio* instance);
    void RunPass(DelayAudio* instance, int32_t pass, SyntheticProgramme& programme, int64_t frames,
                 int unitFrames);
    void FetchOutput(DelayAudio* instance);

    // Calls f and adds the time it took.
    template <typename F> void Timed(F&& f);

    const PluginExports& x;
    BenchLayout layout;
    int sampleRate;
    std::filesystem::path logFolder;
    std::vector<int16_t> interleaved;
    double seconds = 0.0;
};
