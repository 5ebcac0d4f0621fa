#pragma once

#include "host/PluginLibrary.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Audio as the interface carries it: one array of 16-bit samples per channel, all of one
// length.
using Channels = std::vector<std::vector<int16_t>>;

// Frames per delivered unit unless a caller says otherwise: 100 ms at 48 kHz.
constexpr size_t kJobUnitFrames = 4800;
constexpr int32_t kJobRate = 48000;

// A 997 Hz tone at kJobRate per channel, at the given peak amplitudes.
Channels Tones(const std::vector<double>& amplitudes, size_t frames);

// The number of units of kJobUnitFrames (the last one shorter) a programme is delivered in.
size_t UnitsOf(const Channels& programme);

// An 'LPCM' format chunk for the rate and channel count, the proposal's other fields kept.
std::vector<uint8_t> PcmFormatChunk(int32_t sampleRate, int32_t channels);

// The target maximum true peak of every job's parameter document, in dBTP.
constexpr double kJobMaxTruePeak = -1.0;

// A parameter document: programme loudness at targetLoudness LUFS, kJobMaxTruePeak, one group
// of the layout code, the log in logFolder under the file name "plugin" and the entry name.
std::string ParameterXml(int passes, int layoutCode, const std::filesystem::path& logFolder,
                         const std::string& entryName, double targetLoudness = -23.0);

// The text of the log file "plugin.csv" in a folder; empty when there is none.
std::string LogText(const std::filesystem::path& logFolder);

// The frames first .. first + count of every channel.
Channels Slice(const Channels& channels, size_t first, size_t count);

// The helpers below drive a loaded plug-in as a strict host does and throw std::runtime_error
// naming the export when a call fails or hands back something a host cannot take. The records
// they hand in are counted ones (CountedRecords.h).

// Agrees the formats: the proposal, the input format, the output format offered (which must
// equal the input format) and confirmed.
void NegotiateFormats(const PluginExports& x, DelayAudio* instance, int32_t sampleRate,
                      int32_t channels);

// What the host got back from one pass.
struct PassOutcome
{
    Channels output;                 // every fetched unit's frames, joined
    std::vector<int32_t> readyFlags; // the output flag of every delivery, in order
};

// One pass: xStartPassEx, the programme delivered in units of unitFrames, each delivery that
// reports output ready followed by one xFetchPcmUnit (a unit of kind 2 whose used slots hold
// their own arrays at stride 1, with no further output waiting), then beforeEnd when given
// (where the pass's results can still be read), then xEndPass.
PassOutcome RunPass(const PluginExports& x, DelayAudio* instance, int32_t pass,
                    const Channels& programme, size_t unitFrames = kJobUnitFrames,
                    const std::function<void()>& beforeEnd = nullptr);

// A whole job on an open instance: the parameter document, the formats, a sequence of passes
// (1: analysis only; 2: analysis, then processing). Returns the last pass's output.
Channels RunJob(const PluginExports& x, DelayAudio* instance, const std::string& parameterXml,
                int32_t sampleRate, const Channels& programme, int passes);
