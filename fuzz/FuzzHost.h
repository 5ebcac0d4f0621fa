#pragma once

#include "interface/PlenioInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the fuzz targets share: a host's side of the exchange, built so that the sanitizers see
// every broken promise of the plug-in.
//
// - Records handed in are the host's own: their data is copied into blocks of exactly the size
//   the record declares, so a read past them is reported; their release is counted, so a record
//   released twice or never is caught by the caller's check.
// - The log goes to a sandbox folder: HOME and every parameter document's log folder lie in
//   it, and a target that takes documents from its input points their log settings into it, so
//   no input can make the plug-in write elsewhere. It is removed when
//   the process ends, after the logger's last flush.
// - The framework's trace output is dropped, so millions of calls do not flood the terminal.
namespace fuzz
{

// Aborts (libFuzzer then keeps the input) when a promise of the interface is broken.
#define FUZZ_CHECK(condition)                                                                      \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
            ::fuzz::CheckFailed(#condition, __FILE__, __LINE__);                                   \
    } while (false)

[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);

// Sets up the sandbox (once per process) and returns its path.
const std::string& Sandbox();

// The log folder of the targets' jobs: a file stands at its path, so the writer drops every
// row at once instead of spending the run on file work. The rows are still built and queued.
const std::string& LogFolder();

// True for every status an export may return: 0, 2, 3 or 4.
bool IsStatus(int32_t status);

// Reads a fuzz input from the front; past its end every read gives 0.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}

    bool Empty() const { return position >= size; }
    uint8_t Byte();
    uint16_t U16();
    int32_t I32();
    // The rest of the input.
    std::vector<uint8_t> Rest();

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// How many host records the plug-in has released so far, in this process.
int HostReleases();

// A format buffer of the host's: a copy of the bytes in a block of exactly that size (no block
// at all when nullData is set, with dataSize still the byte count).
InfoBuffer* HostInfoBuffer(const std::vector<uint8_t>& bytes, bool nullData = false);

// One slot of a host's unit: absent (a null pointer), or frameCount samples at a stride.
struct HostChannel
{
    bool present = true;
    int32_t stride = 1;
    std::vector<int16_t> samples; // frameCount of them, in frame order
};

// A unit of the host's. Each present slot's samples lie in a block of exactly the size its
// stride needs (a negative stride starts at the block's end, a stride of 0 needs one sample).
// Slots from channels.size() on hold a pointer that must never be read.
PcmUnit* HostPcmUnit(const std::vector<HostChannel>& channels, int32_t frameCount);

// Checks the shape of a unit the plug-in made: kind 2, a release function, every slot below
// channelCount its own array at stride 1 (none when it has no frames), the other slots empty.
void CheckPluginUnit(const PcmUnit& unit, int32_t channelCount);

// Checks an InfoBuffer the plug-in made: kind 0, a release function, data of dataSize bytes.
void CheckPluginBuffer(const InfoBuffer& buffer);

// A parameter document for a job that logs to LogFolder().
struct JobParameters
{
    int passes = 2;
    int groups = 1;
    int layouts[4] = {2, 2, 2, 2};
    int mode = 0;
    const char* frameRate = "25";
    const char* loudness = "-23.0";
};
std::string ParameterDocument(const JobParameters& job);

// Format chunks: an 'LPCM' chunk of the rate and channel count, after a 'VIDE' chunk of the
// frame rate numerator / denominator when withVideo is set.
std::vector<uint8_t> FormatChunks(int32_t sampleRate, int32_t channels, bool withVideo = false,
                                  uint32_t rateNumerator = 25, uint32_t rateDenominator = 1);

// One pass of a started sequence: the unit delivered once and, when output is ready, fetched
// and checked (every frame back, nothing more waiting). Returns the output flag.
int32_t RunPass(DelayAudio* instance, int32_t pass, const std::vector<HostChannel>& unit,
                int32_t frames);

} // namespace fuzz
